// Page side of the command bridge. Runs at document creation in every frame,
// before the page's own scripts, and offers invoke() and data channels. This
// run's invoke key is handed over only to documents the window trusts, once,
// through __QUENLITH_TAKE_KEY__ (defined for them just before this runs, by
// the web view adapter), and then lives only in this closure. Elsewhere there
// is no key to take or to spy on, and invoke() answers every call with the
// refusal the shell would give an origin it does not trust.
//
// Calls go as requests to the bridge's scheme. A page whose
// Content-Security-Policy leaves that scheme out of connect-src has every
// such fetch fail before it reaches the shell; its calls then go as messages,
// whose sender the engine names: on WebKitGTK through __QUENLITH_POST__ (given
// by the web process module with the key, and taken here like it), on
// WebView2 through chrome.webview. An answer of the shell, a refusal too, is
// final: only a fetch that never reached it is sent again as a message.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__QUENLITH_IPC__')) return;
  var take = Object.getOwnPropertyDescriptor(window, '__QUENLITH_TAKE_KEY__');
  delete window.__QUENLITH_TAKE_KEY__;
  var KEY = take && typeof take.value === 'function' ? String(take.value()) : '';
  var givenPost = Object.getOwnPropertyDescriptor(window, '__QUENLITH_POST__');
  delete window.__QUENLITH_POST__;
  var NOT_ALLOWED = '__QUENLITH_NOT_ALLOWED__';
  var ENDPOINT = 'ipc://localhost/';
  var nativeFetch = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var create = Object.create;
  var encode = encodeURIComponent;
  var FetchFailed = TypeError;
  var hasOwn = Object.prototype.hasOwnProperty;
  var note = console.info.bind(console);
  var channels = new Map();
  var nextChannel = 1;
  var post = KEY ? messageChannel() : null;
  var byMessage = false;   // this document's policy keeps its fetches from the bridge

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
    if (byMessage) return viaMessage(command, body);
    return nativeFetch(ENDPOINT + encode(String(command)), requestInit(body)).then(function (response) {
      if (response.ok) return response.json();
      return response.text().then(function (text) { throw text; });
    }, function (error) {
      // Only the fetch itself failed here, never an answer of the shell.
      if (!post || !(error instanceof FetchFailed)) throw error;
      if (!byMessage) note('quenlith: this page\'s Content-Security-Policy blocks the bridge\'s requests; its calls go as messages');
      byMessage = true;
      return viaMessage(command, body);
    });
  }

  // How this document posts a call and hears its answer: settle(status,
  // text) once the shell answers; status 0 when the call was let go unanswered.
  function messageChannel() {
    if (givenPost && typeof givenPost.value === 'function') {
      var send = givenPost.value;
      return function (text, id, settle) { send(text, settle); };
    }
    var webview = window.chrome && window.chrome.webview;
    if (!webview || typeof webview.postMessage !== 'function') return null;
    var postMessage = webview.postMessage.bind(webview);
    var waiting = new Map();
    webview.addEventListener('message', function (event) {
      var answer = event.data;
      if (!answer || typeof answer !== 'object' || !hasOwn.call(answer, 'quenlith-answer')) return;
      var settle = waiting.get(answer['quenlith-answer']);
      if (!settle) return;
      waiting.delete(answer['quenlith-answer']);
      settle(answer.status, answer.body);
    });
    return function (text, id, settle) { waiting.set(id, settle); postMessage(text); };
  }

  var nextCall = 1;
  function viaMessage(command, body) {
    var id = nextCall++;
    // Built by concatenation: no method a page script could replace sees the key.
    var text = 'quenlith-call\n' + KEY + '\n' + id + '\n' + encode(String(command)) + '\n' + body;
    return new Promise(function (resolve, reject) {
      post(text, id, function (status, answer) {
        if (status === 200) {
          try { resolve(parse(answer)); } catch (e) { reject(e); }
        } else if (!status) {
          reject(new FetchFailed('Load failed'));
        } else {
          reject(String(answer));
        }
      });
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
