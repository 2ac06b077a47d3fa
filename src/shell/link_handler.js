// Quenlith desktop: one window, so pop-ups and _blank links become navigations
// of it, and links off the service become navigations that the shell hands to
// the default browser. Evaluated after every completed top-level load.
(function () {
  'use strict';
  if (window.__QUENLITH_DESKTOP_LINKS__) return;
  window.__QUENLITH_DESKTOP_LINKS__ = true;

  var DOMAIN = '@QUENLITH_SERVICE_DOMAIN@';
  var SUFFIX = '.@QUENLITH_SERVICE_DOMAIN@';

  function isInternal(text) {
    var host;
    try {
      host = new URL(text, location.href).hostname;
    } catch (e) {
      return true;
    }
    return host === DOMAIN || host.slice(-SUFFIX.length) === SUFFIX;
  }

  var nativeOpen = window.open.bind(window);
  window.open = function (url, target, features) {
    var text = url === null || url === undefined ? '' : String(url);
    if (text !== '' && !isInternal(text)) {
      location.assign(text);
      return null;
    }
    return nativeOpen(text === '' ? undefined : text, target, features);
  };

  document.addEventListener('click', function (event) {
    if (event.defaultPrevented) return;
    var link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (!isInternal(link.href)) {
      event.preventDefault();
      location.assign(link.href);
    } else if (link.getAttribute('target') === '_blank') {
      event.preventDefault();
      location.assign(link.href);
    }
  }, true);
})();
