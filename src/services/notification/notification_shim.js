// Replaces the page's Notification API: every notification the page creates
// goes to the native notifier over the command bridge; nothing comes back.
(function () {
  var ipc = window.__QUENLITH_IPC__;
  if (!ipc) return;

  var permission = 'default';
  var internalWrite = false;
  function setPermission(value) {
    internalWrite = true;
    try { window.Notification.permission = value; } finally { internalWrite = false; }
  }

  // The page's own options object gets the title and is frozen, as the
  // browser API's callers may observe.
  window.Notification = function (title, options) {
    var opts = options || {};
    opts.title = title;
    Object.freeze(opts);
    ipc.invoke('plugin:notification|notify', { options: opts });
  };

  window.Notification.requestPermission = async function () {
    var answer = await ipc.invoke('plugin:notification|request_permission');
    setPermission(answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer);
    return answer;
  };

  Object.defineProperty(window.Notification, 'permission', {
    enumerable: true,
    get: function () { return permission; },
    set: function (value) {
      if (!internalWrite) throw new Error('Readonly property');
      permission = value;
    }
  });

  function isPermissionGranted() {
    if (window.Notification.permission !== 'default' || __QUENLITH_PLATFORM_DESKTOP__) {
      return Promise.resolve(window.Notification.permission === 'granted');
    }
    return ipc.invoke('plugin:notification|is_permission_granted');
  }

  isPermissionGranted().then(function (granted) {
    setPermission(granted === null ? 'default' : granted ? 'granted' : 'denied');
  });
})();
