// Runs first in every document of the window (the engine cannot be asked to
// run it in some frames only) and hands this run's invoke key to the bridge
// script, which runs next, only where the window trusts the document: its
// address must be on a trusted origin, tested as the allow-list tests it, and
// the document must really have that address's origin (a sandboxed one is
// opaque; about:blank, data: and srcdoc documents have no address of their
// own and never are). Nothing of the page has run yet, so the built-ins it
// uses are the engine's own.
(function () {
  'use strict';
  var trusted = __QUENLITH_TRUSTED__;

  function component(url, index) {
    switch (index) {
      case 0: return url.protocol.slice(0, -1);
      case 1: return url.username;
      case 2: return url.password;
      case 3: return url.hostname;
      case 4: return url.port;
      case 5: return url.pathname;
      case 6: return url.search.slice(1);
      default: return url.hash.slice(1);
    }
  }

  function matches(pattern, url) {
    for (var i = 0; i < 8; i++) {
      var flags = pattern.ignoreCase[i] ? 'i' : '';
      var expression;
      try {
        expression = new RegExp(pattern.regexps[i], 'v' + flags);
      } catch (e) {
        expression = new RegExp(pattern.regexps[i], 'u' + flags);
      }
      if (!expression.test(component(url, i))) return false;
    }
    return true;
  }

  function isLocal(url) {
    var scheme = url.protocol.slice(0, -1);
    var http = scheme === 'http' || scheme === 'https';
    var host = url.hostname;
    if (http && host === trusted.localHost) return true;
    if (scheme === trusted.base.scheme && host === trusted.base.host && url.port === trusted.base.port) return true;
    var suffix = '.localhost';
    if (http && host.length > suffix.length && host.slice(-suffix.length) === suffix) {
      return trusted.protocols.indexOf(host.slice(0, -suffix.length)) >= 0;
    }
    return false;
  }

  function isTrusted() {
    var url = new URL(String(self.location.href));
    var origin = String(self.origin);
    if (origin === 'null' || url.origin !== origin) return false;
    if (isLocal(url)) return trusted.local;
    for (var i = 0; i < trusted.remote.length; i++) {
      if (matches(trusted.remote[i], url)) return true;
    }
    return false;
  }

  var admitted = false;
  try {
    admitted = isTrusted();
  } catch (e) {
    admitted = false;
  }
  if (!admitted) return;
  Object.defineProperty(window, '__QUENLITH_TAKE_KEY__', {
    value: function () { return '__QUENLITH_KEY__'; },
    configurable: true
  });
})();
