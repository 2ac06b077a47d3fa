// Opens "_blank", Ctrl- and Shift-clicked web, mail and telephone links with
// the system; runs after every other click handler and leaves alone the
// clicks they already handled.
(function () {
  var ipc = window.__QUENLITH_IPC__;
  if (!ipc) return;
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = e.composedPath().find(function (el) {
      return el instanceof Node && el.nodeName.toUpperCase() === 'A';
    });
    if (!a || !a.href) return;
    if (!(String(a.target).toLowerCase() === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url = new URL(a.href);
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    ipc.invoke('plugin:opener|open_url', { url: url }).catch(function () {});
  });
})();
