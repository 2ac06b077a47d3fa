// The notification module of the global page API: thin wrappers over the
// bridge that keep no state. Only sendNotification, requestPermission and
// isPermissionGranted do anything on the desktop; the rest reach commands the
// native side does not answer.
(function () {
  'use strict';
  var api = window.__QUENLITH__;
  var ipc = window.__QUENLITH_IPC__;
  if (!api || !ipc || Object.prototype.hasOwnProperty.call(api, 'notification')) return;

  function invoke(command, args) { return api.core.invoke('plugin:notification|' + command, args); }

  function sendNotification(n) {
    if (typeof n === 'string') new window.Notification(n);
    else new window.Notification(n.title, n);
  }

  function isPermissionGranted() {
    if (window.Notification.permission !== 'default') {
      return Promise.resolve(window.Notification.permission === 'granted');
    }
    return invoke('is_permission_granted');
  }

  function listener(event, handler) {
    var channel = ipc.channel(handler);
    return invoke('register_listener', { event: event, handler: channel }).then(function () {
      return Object.freeze({
        unregister: function () { return invoke('remove_listener', { event: event, channelId: channel.id }); }
      });
    });
  }

  function flag(value) { return value === undefined ? false : value; }

  var Schedule = Object.freeze({
    at: function (date, repeating, allowWhileIdle) {
      return { at: { date: date, repeating: flag(repeating), allowWhileIdle: flag(allowWhileIdle) } };
    },
    interval: function (interval, allowWhileIdle) {
      return { interval: { interval: interval, allowWhileIdle: flag(allowWhileIdle) } };
    },
    every: function (interval, count, allowWhileIdle) {
      return { every: { interval: interval, count: count, allowWhileIdle: flag(allowWhileIdle) } };
    }
  });

  var notification = Object.freeze({
    sendNotification: sendNotification,
    requestPermission: function () { return window.Notification.requestPermission(); },
    isPermissionGranted: isPermissionGranted,
    active: function () { return invoke('get_active'); },
    pending: function () { return invoke('get_pending'); },
    cancel: function (list) { return invoke('cancel', { notifications: list }); },
    cancelAll: function () { return invoke('cancel'); },
    removeActive: function (list) { return invoke('remove_active', { notifications: list }); },
    removeAllActive: function () { return invoke('remove_active'); },
    registerActionTypes: function (types) { return invoke('register_action_types', { types: types }); },
    createChannel: function (channel) { return invoke('create_channel', Object.assign({}, channel)); },
    removeChannel: function (id) { return invoke('delete_channel', { id: id }); },
    // Camel case on purpose: not a command name of the allow-list.
    channels: function () { return invoke('listChannels'); },
    onAction: function (handler) { return listener('actionPerformed', handler); },
    onNotificationReceived: function (handler) { return listener('notification', handler); },
    ScheduleEvery: Object.freeze({
      Year: 'year', Month: 'month', TwoWeeks: 'twoWeeks', Week: 'week',
      Day: 'day', Hour: 'hour', Minute: 'minute', Second: 'second'
    }),
    Importance: Object.freeze({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 }),
    Visibility: Object.freeze({ Secret: -1, Private: 0, Public: 1 }),
    Schedule: Schedule
  });

  Object.defineProperty(api, 'notification', {
    value: notification, enumerable: true, writable: false, configurable: false
  });
})();
