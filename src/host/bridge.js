// Page side of the command bridge. Runs at document creation in every frame,
// before the page's own scripts, and offers invoke() and data channels. This
// run's invoke key is handed over only to documents the window trusts, once,
// through __QUENLITH_TAKE_KEY__ (defined for them just before this runs, by
// the web view adapter), and then lives only in this closure. Elsewhere there
// is no key to take or to spy on, and invoke() answers every call with the
// refusal the shell would give an origin it does not trust.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__QUENLITH_IPC__')) return;
  var take = Object.getOwnPropertyDescriptor(window, '__QUENLITH_TAKE_KEY__');
  delete window.__QUENLITH_TAKE_KEY__;
  var KEY = take && typeof take.value === 'function' ? String(take.value()) : '';
  var NOT_ALLOWED = '__QUENLITH_NOT_ALLOWED__';
  var ENDPOINT = 'ipc://localhost/';
  var nativeFetch = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var create = Object.create;
  var encode = encodeURIComponent;
  var channels = new Map();
  var nextChannel = 1;

  // The key never sits in an object the page can reach: the request's init
  // and headers have no prototype, so no getter a page script puts on
  // Object.prototype is asked for a member fetch looks up.
  function requestInit(body) {
    var headers = create(null);
    headers['Content-Type'] = 'application/json';
    headers['Quenlith-Invoke-Key'] = KEY;
    var init = create(null);
    init.method = 'POST';
    init.mode = 'cors';
    init.credentials = 'omit';
    init.cache = 'no-store';
    init.headers = headers;
    init.body = body;
    return init;
  }

  function invoke(command, args) {
    if (!KEY) {
      if (String(command) === '__QUENLITH_CHANNEL_FETCH__') return Promise.resolve([]);
      return Promise.reject(NOT_ALLOWED.split('\u0000').join(String(command)));
    }
    var body;
    try {
      body = stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return nativeFetch(ENDPOINT + encode(String(command)), requestInit(body)).then(function (response) {
      if (response.ok) return response.json();
      return response.text().then(function (text) { throw text; });
    });
  }

  // A data channel: native code queues values for it, the page fetches them
  // with the bridge's channel-fetch command and hands each to the callback.
  function channel(callback) {
    var id = nextChannel++;
    channels.set(id, typeof callback === 'function' ? callback : function () {});
    return Object.freeze({
      id: id,
      toJSON: function () { return '__CHANNEL__:' + id; }
    });
  }

  function deliver(id, values) {
    var cb = channels.get(id);
    if (!cb || !Array.isArray(values)) return;
    values.forEach(function (v) { try { cb(v); } catch (e) { setTimeout(function () { throw e; }); } });
  }

  function fetchChannel(id) {
    return invoke('__QUENLITH_CHANNEL_FETCH__', { id: id }).then(function (values) { deliver(id, values); });
  }

  var metadata = Object.freeze({
    currentWindow: Object.freeze({ label: '__QUENLITH_WINDOW_LABEL__' }),
    currentWebview: Object.freeze({ label: '__QUENLITH_WEBVIEW_LABEL__', windowLabel: '__QUENLITH_WINDOW_LABEL__' })
  });

  Object.defineProperty(window, '__QUENLITH_IPC__', {
    value: Object.freeze({ invoke: invoke, channel: channel, fetchChannel: fetchChannel, metadata: metadata }),
    enumerable: false, configurable: false, writable: false
  });
})();
