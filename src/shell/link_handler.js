// Quenlith desktop: one window, so pop-ups and _blank links become navigations
// of it, and links off the service become navigations that the shell hands to
// the default browser. Evaluated after every completed top-level load.
(function () {
  'use strict';
  if (window.__QUENLITH_DESKTOP_LINKS__) return;
  window.__QUENLITH_DESKTOP_LINKS__ = true;

  var DOMAIN = '@QUENLITH_SERVICE_DOMAIN@';
  var SUFFIX = '.@QUENLITH_SERVICE_DOMAIN@';
  var lower = Function.prototype.call.bind(String.prototype.toLowerCase);
  var assign = location.assign.bind(location);
  // Tells the shell that this page itself starts the navigation, which the
  // engine does not say. WebKitGTK: a function only the service's own page
  // is given. WebView2: a message, whose sender the engine names; the shell
  // answers once it has noted it, and the page navigates then.
  var announce = typeof window.__QUENLITH_NAVIGATE__ === 'function' ? window.__QUENLITH_NAVIGATE__ : null;
  var webview = !announce && window.chrome && window.chrome.webview ? window.chrome.webview : null;
  var post = webview ? webview.postMessage.bind(webview) : null;
  var waiting = {};
  var announced = 0;
  if (webview) {
      webview.addEventListener('message', function(event) {
          var number = event.data && event.data['quenlith-navigate'];
          var go = typeof number === 'number' ? waiting[number] : null;
          if (go) go();
      });
  }

  function hostOf(text) {
    return new URL(text, location.href).hostname;
  }

  function isInternal(text) {
    var host;
    try {
      host = hostOf(text);
    } catch (e) {
      return true;
    }
    return host === DOMAIN || host.slice(-SUFFIX.length) === SUFFIX;
  }

  function hasNoHost(text) {
    try {
      return hostOf(text) === '';
    } catch (e) {
      return false;
    }
  }

  function navigate(text) {
      var href;
      try {
          href = new URL(text, location.href).href;
      } catch (e) {
          assign(text);  // which rejects it too
          return;
      }
      if (announce) announce(href);
      if (!post) {
          assign(text);
          return;
      }
      var number = ++announced;
      var go = function() {
          if (!waiting[number]) return;
          delete waiting[number];
          assign(text);
      };
      waiting[number] = go;
      post('quenlith-navigate\n' + number + '\n' + href);
      // Unanswered, it goes unannounced.
      setTimeout(go, 1000);
  }

  var nativeOpen = window.open.bind(window);
  window.open = function (url, target, features) {
    var text = url === null || url === undefined ? '' : String(url);
    if (text !== '' && !isInternal(text)) {
      navigate(text);
      return null;
    }
    return nativeOpen(text === '' ? undefined : text, target, features);
  };

  document.addEventListener('click', function (event) {
    if (event.defaultPrevented) return;
    var link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    // A file the page made (blob:, data:) with `download` is saved by the engine.
    if (link.hasAttribute('download') && hasNoHost(link.href)) return;
    if (!isInternal(link.href)) {
      event.preventDefault();
      navigate(link.href);
    } else if (lower(link.getAttribute('target') || '') === '_blank') {
      event.preventDefault();
      navigate(link.href);
    }
  }, true);
})();
