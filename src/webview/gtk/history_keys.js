// Alt+Left / Alt+Right walk the window's history, as in a browser. WebKitGTK
// claims these keys in the web process and never hands them back to the
// window, so they are caught here, in every frame (the focused frame gets the
// key; its history steps through the whole window's). The step is taken
// after the event has been dispatched, so a page that cancels the key keeps it.
(function () {
  'use strict';
  var go = History.prototype.go;
  var apply = Reflect.apply;
  var later = setTimeout;
  var history = window.history;
  window.addEventListener('keydown', function (event) {
    if (!event.isTrusted || !event.altKey || event.ctrlKey || event.shiftKey || event.metaKey) return;
    var step = event.key === 'ArrowLeft' ? -1 : event.key === 'ArrowRight' ? 1 : 0;
    if (step === 0) return;
    later(function () {
      if (!event.defaultPrevented) apply(go, history, [step]);
    }, 0);
  });
})();
