// The global page API: window.__QUENLITH__ with one module per built-in
// command group. Every function is a thin wrapper over the bridge's invoke();
// whether a call is allowed is decided natively by the allow-list, not here.
(function () {
  'use strict';
  var ipc = window.__QUENLITH_IPC__;
  if (!ipc || window.__QUENLITH__) return;

  var mockHandler = null;
  function invoke(command, args) {
    if (mockHandler) {
      try { return Promise.resolve(mockHandler(command, args === undefined ? {} : args)); }
      catch (e) { return Promise.reject(e); }
    }
    return ipc.invoke(command, args);
  }
  function plugin(group, command, args) { return invoke('plugin:' + group + '|' + command, args); }
  function freeze(o) { return Object.freeze(o); }

  // core
  function Channel(onmessage) {
    var self = this;
    this.onmessage = typeof onmessage === 'function' ? onmessage : function () {};
    var ch = ipc.channel(function (v) { self.onmessage(v); });
    this.id = ch.id;
    this.toJSON = function () { return ch.toJSON(); };
  }
  var core = freeze({
    invoke: invoke,
    Channel: Channel,
    transformCallback: function (cb) { return ipc.channel(cb).id; },
    convertFileSrc: function (path, protocol) {
      return 'http://' + (protocol || 'asset') + '.localhost/' + encodeURIComponent(String(path));
    },
    isDesktopShell: function () { return true; }
  });

  // dpi
  function LogicalSize(w, h) { this.type = 'Logical'; this.width = w; this.height = h; }
  LogicalSize.prototype.toPhysical = function (f) { return new PhysicalSize(this.width * f, this.height * f); };
  function PhysicalSize(w, h) { this.type = 'Physical'; this.width = w; this.height = h; }
  PhysicalSize.prototype.toLogical = function (f) { return new LogicalSize(this.width / f, this.height / f); };
  function LogicalPosition(x, y) { this.type = 'Logical'; this.x = x; this.y = y; }
  LogicalPosition.prototype.toPhysical = function (f) { return new PhysicalPosition(this.x * f, this.y * f); };
  function PhysicalPosition(x, y) { this.type = 'Physical'; this.x = x; this.y = y; }
  PhysicalPosition.prototype.toLogical = function (f) { return new LogicalPosition(this.x / f, this.y / f); };
  var dpi = freeze({ LogicalSize: LogicalSize, PhysicalSize: PhysicalSize,
                     LogicalPosition: LogicalPosition, PhysicalPosition: PhysicalPosition });

  // event
  var WindowEvents = freeze({
    WINDOW_RESIZED: 'window-resized', WINDOW_MOVED: 'window-moved', WINDOW_CLOSE_REQUESTED: 'window-close-requested',
    WINDOW_DESTROYED: 'window-destroyed', WINDOW_FOCUS: 'window-focus', WINDOW_BLUR: 'window-blur',
    DRAG_ENTER: 'drag-enter', DRAG_OVER: 'drag-over', DRAG_DROP: 'drag-drop', DRAG_LEAVE: 'drag-leave'
  });
  function listen(event, handler, options) {
    var target = (options && options.target) || { kind: 'Any' };
    return plugin('event', 'listen', { event: event, target: target, handler: ipc.channel(handler) })
      .then(function (id) { return function () { return plugin('event', 'unlisten', { event: event, eventId: id }); }; });
  }
  var event = freeze({
    EventName: WindowEvents,
    listen: listen,
    once: function (e, h, o) { var un; return listen(e, function (v) { if (un) un(); h(v); }, o).then(function (u) { un = u; return u; }); },
    emit: function (e, payload) { return plugin('event', 'emit', { event: e, payload: payload }); },
    emitTo: function (target, e, payload) { return plugin('event', 'emit_to', { target: target, event: e, payload: payload }); }
  });

  // image
  function Image(rid) { this.rid = rid; }
  Image.new = function (rgba, width, height) { return plugin('image', 'new', { rgba: Array.from(rgba), width: width, height: height }).then(function (r) { return new Image(r); }); };
  Image.fromBytes = function (bytes) { return plugin('image', 'from_bytes', { bytes: Array.from(bytes) }).then(function (r) { return new Image(r); }); };
  Image.fromPath = function (path) { return plugin('image', 'from_path', { path: path }).then(function (r) { return new Image(r); }); };
  Image.prototype.rgba = function () { return plugin('image', 'rgba', { rid: this.rid }).then(function (b) { return new Uint8Array(b); }); };
  Image.prototype.size = function () { return plugin('image', 'size', { rid: this.rid }); };
  var image = freeze({ Image: Image });

  // menu
  function menuItemKind(kind) {
    return {
      new: function (opts) { return plugin('menu', 'new', { kind: kind, options: opts || {}, handler: ipc.channel(opts && opts.action) }); }
    };
  }
  var menu = freeze({
    Menu: menuItemKind('Menu'), Submenu: menuItemKind('Submenu'), MenuItem: menuItemKind('MenuItem'),
    CheckMenuItem: menuItemKind('Check'), IconMenuItem: menuItemKind('Icon'), PredefinedMenuItem: menuItemKind('Predefined'),
    setAsAppMenu: function (rid) { return plugin('menu', 'set_as_app_menu', { rid: rid }); },
    popup: function (rid, at, window) { return plugin('menu', 'popup', { rid: rid, at: at, window: window }); }
  });

  // mocks: for a page's own tests; they only change this page's view of the bridge.
  var mocks = freeze({
    mockIPC: function (cb) { mockHandler = typeof cb === 'function' ? cb : null; },
    clearMocks: function () { mockHandler = null; }
  });

  // path
  var BaseDirectory = freeze({ Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Document: 6, Download: 7,
    Picture: 8, Public: 9, Video: 10, Resource: 11, Temp: 12, AppConfig: 13, AppData: 14, AppLocalData: 15,
    AppCache: 16, AppLog: 17, Desktop: 18, Executable: 19, Font: 20, Home: 21, Runtime: 22, Template: 23 });
  function dir(name) { return function () { return plugin('path', 'resolve_directory', { directory: BaseDirectory[name] }); }; }
  var path = {
    BaseDirectory: BaseDirectory,
    sep: function () { return '/'; }, delimiter: function () { return ':'; },
    resolve: function () { return plugin('path', 'resolve', { paths: Array.from(arguments) }); },
    normalize: function (p) { return plugin('path', 'normalize', { path: p }); },
    join: function () { return plugin('path', 'join', { paths: Array.from(arguments) }); },
    dirname: function (p) { return plugin('path', 'dirname', { path: p }); },
    extname: function (p) { return plugin('path', 'extname', { path: p }); },
    basename: function (p, ext) { return plugin('path', 'basename', { path: p, ext: ext }); },
    isAbsolute: function (p) { return plugin('path', 'is_absolute', { path: p }); }
  };
  Object.keys(BaseDirectory).forEach(function (k) { path[k.charAt(0).toLowerCase() + k.slice(1) + 'Dir'] = dir(k); });
  path = freeze(path);

  // tray
  var tray = freeze({
    TrayIcon: { new: function (opts) { return plugin('tray', 'new', { options: opts || {}, handler: ipc.channel(opts && opts.action) }); },
                getById: function (id) { return plugin('tray', 'get_by_id', { id: id }); },
                removeById: function (id) { return plugin('tray', 'remove_by_id', { id: id }); } }
  });

  // window, webview, webviewWindow
  function windowHandle(label) {
    function call(command, extra) { var a = { label: label }; for (var k in extra) a[k] = extra[k]; return plugin('window', command, a); }
    return freeze({
      label: label,
      title: function () { return call('title', {}); },
      setTitle: function (v) { return call('set_title', { value: v }); },
      show: function () { return call('show', {}); },
      hide: function () { return call('hide', {}); },
      close: function () { return call('close', {}); },
      destroy: function () { return call('destroy', {}); },
      minimize: function () { return call('minimize', {}); },
      maximize: function () { return call('maximize', {}); },
      unmaximize: function () { return call('unmaximize', {}); },
      toggleMaximize: function () { return call('internal_toggle_maximize', {}); },
      startDragging: function () { return call('start_dragging', {}); },
      setSize: function (s) { return call('set_size', { value: s }); },
      setMinSize: function (s) { return call('set_min_size', { value: s }); },
      setFocus: function () { return call('set_focus', {}); },
      setFullscreen: function (v) { return call('set_fullscreen', { value: v }); },
      innerSize: function () { return call('inner_size', {}); },
      outerSize: function () { return call('outer_size', {}); },
      scaleFactor: function () { return call('scale_factor', {}); },
      listen: function (e, h) { return listen(e, h, { target: { kind: 'Window', label: label } }); }
    });
  }
  function webviewHandle(label) {
    function call(command, extra) { var a = { label: label }; for (var k in extra) a[k] = extra[k]; return plugin('webview', command, a); }
    return freeze({
      label: label,
      setZoom: function (v) { return call('set_webview_zoom', { value: v }); },
      setFocus: function () { return call('set_webview_focus', {}); },
      reparent: function (w) { return call('reparent', { window: w }); },
      clearAllBrowsingData: function () { return call('clear_all_browsing_data', {}); },
      close: function () { return call('webview_close', {}); },
      print: function () { return call('print', {}); },
      listen: function (e, h) { return listen(e, h, { target: { kind: 'Webview', label: label } }); }
    });
  }
  var meta = ipc.metadata;
  var window_ = freeze({
    getCurrentWindow: function () { return windowHandle(meta.currentWindow.label); },
    getAllWindows: function () { return plugin('window', 'get_all_windows', {}).then(function (l) { return l.map(windowHandle); }); },
    Window: { getByLabel: function (l) { return Promise.resolve(windowHandle(l)); } }
  });
  var webview = freeze({
    getCurrentWebview: function () { return webviewHandle(meta.currentWebview.label); },
    getAllWebviews: function () { return plugin('webview', 'get_all_webviews', {}).then(function (l) { return l.map(webviewHandle); }); }
  });
  var webviewWindow = freeze({
    getCurrentWebviewWindow: function () {
      var w = windowHandle(meta.currentWindow.label), v = webviewHandle(meta.currentWebview.label);
      return freeze(Object.assign({}, w, v, { label: meta.currentWebview.label }));
    },
    WebviewWindow: { new: function (label, options) { return plugin('webview', 'create_webview_window', { options: Object.assign({ label: label }, options || {}) }); } }
  });

  var app = freeze({
    getName: function () { return plugin('app', 'name'); },
    getVersion: function () { return plugin('app', 'version'); },
    getIdentifier: function () { return plugin('app', 'identifier'); },
    getShellVersion: function () { return plugin('app', 'shell_version'); },
    show: function () { return plugin('app', 'app_show'); },
    hide: function () { return plugin('app', 'app_hide'); },
    defaultWindowIcon: function () { return plugin('app', 'default_window_icon').then(function (r) { return r == null ? null : new Image(r); }); },
    setTheme: function (t) { return plugin('app', 'set_app_theme', { theme: t }); }
  });

  // Modules are read-only; the object stays extensible so the services' own
  // page API scripts can add theirs (notification, opener).
  var api = {};
  var modules = { app: app, core: core, dpi: dpi, event: event, image: image, menu: menu, mocks: mocks, path: path,
                  tray: tray, webview: webview, webviewWindow: webviewWindow, window: window_ };
  Object.keys(modules).forEach(function (k) {
    Object.defineProperty(api, k, { value: modules[k], enumerable: true, writable: false, configurable: false });
  });
  Object.defineProperty(window, '__QUENLITH__', { value: api, enumerable: false, configurable: false, writable: false });
})();
