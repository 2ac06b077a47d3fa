// The demo page's buttons. Results are shown next to them as text.
(function () {
  'use strict';
  var api = window.__QUENLITH__;

  function show(id, text) { document.getElementById(id).textContent = text; }
  function settle(id, promise) {
    show(id, '…');
    Promise.resolve(promise).then(function (value) { show(id, 'allowed: ' + JSON.stringify(value)); },
                                  function (error) { show(id, 'refused: ' + String(error)); });
  }

  document.getElementById('notify').addEventListener('click', function () {
    new Notification('Hello from Quenlith', { body: 'A desktop notification sent by the page.' });
  });
  document.getElementById('popup').addEventListener('click', function () {
    window.open('https://example.com/');
  });
  document.getElementById('locate').addEventListener('click', function () {
    show('locate-result', 'asking…');
    navigator.geolocation.getCurrentPosition(
      function (p) { show('locate-result', p.coords.latitude.toFixed(2) + ', ' + p.coords.longitude.toFixed(2)); },
      function (e) { show('locate-result', e.code === e.PERMISSION_DENIED ? 'you said no' : 'no position: ' + e.message); },
      { timeout: 10000 });
  });
  document.getElementById('allowed').addEventListener('click', function () {
    settle('allowed-result', Promise.all([api.app.getName(), api.app.getVersion()]));
  });
  document.getElementById('refused').addEventListener('click', function () {
    settle('refused-result', api.opener.openUrl('https://example.org/'));
  });
})();
