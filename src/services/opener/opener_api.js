// The opener module of the global page API.
(function () {
  'use strict';
  var api = window.__QUENLITH__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'opener')) return;

  function invoke(command, args) { return api.core.invoke('plugin:opener|' + command, args); }
  function nothing() {}

  var opener = Object.freeze({
    openUrl: function (url, openWith) { return invoke('open_url', { url: url, with: openWith }).then(nothing); },
    openPath: function (path, openWith) { return invoke('open_path', { path: path, with: openWith }).then(nothing); },
    revealItemInDir: function (paths) {
      return invoke('reveal_item_in_dir', { paths: typeof paths === 'string' ? [paths] : paths });
    }
  });

  Object.defineProperty(api, 'opener', { value: opener, enumerable: true, writable: false, configurable: false });
})();
