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
  // Present only in the service's own page: tells the shell that this page
  // itself starts the navigation, which the engine does not say.
  var announce = typeof window.__QUENLITH_NAVIGATE__ === 'function' ? window.__QUENLITH_NAVIGATE__ : null;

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
    if (announce) {
      try {
        announce(new URL(text, location.href).href);
      } catch (e) {
        // location.assign rejects it too
      }
    }
    assign(text);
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
