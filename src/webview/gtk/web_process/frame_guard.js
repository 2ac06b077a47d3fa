// Evaluated in every window whose document is not on a trusted origin,
// before any of the page's own scripts run. The engine's permission requests,
// dialogs and downloads do not say which frame asked, so a frame that must
// never be asked for is kept from asking at all: each API that would ask
// answers as a browser does after the user said no, dialogs are not shown,
// and links that would save a file do nothing. Everything used after set-up is captured here,
// because the page can replace the globals afterwards.
(() => {
  'use strict';
  const defineProperty = Object.defineProperty;
  const create = Object.create;
  const apply = Reflect.apply;
  const call = Function.prototype.call;
  const lower = call.bind(String.prototype.toLowerCase);
  const toText = String;
  const reject = Promise.reject.bind(Promise);
  const then = call.bind(Promise.prototype.then);
  const resolve = Promise.resolve.bind(Promise);
  const defer = setTimeout;
  const ErrorType = TypeError;
  const DomError = DOMException;
  const dispatch = call.bind(EventTarget.prototype.dispatchEvent);
  const EventType = Event;
  const refusal = 'Permission denied';

  function replace(proto, name, fn) {
    if (!proto || !Object.prototype.hasOwnProperty.call(proto, name)) return;
    defineProperty(proto, name, { value: fn, writable: true, enumerable: true, configurable: true });
  }

  function notAllowed() { return reject(new DomError(refusal, 'NotAllowedError')); }

  // Location: the error callback hears PERMISSION_DENIED, later, as it would from a prompt.
  const PositionError = typeof GeolocationPositionError === 'function' ? GeolocationPositionError : null;
  let nextWatch = 1;
  function denyPosition(success, error) {
    if (typeof success !== 'function') throw new ErrorType('Argument 1 must be a function');
    if (typeof error === 'function') {
      const reason = create(PositionError ? PositionError.prototype : Object.prototype, {
        code: { value: 1, enumerable: true },
        message: { value: refusal, enumerable: true },
      });
      defer(() => { apply(error, undefined, [reason]); }, 0);
    }
  }
  if (typeof Geolocation === 'function') {
    replace(Geolocation.prototype, 'getCurrentPosition', function getCurrentPosition(success, error) {
      denyPosition(success, error);
    });
    replace(Geolocation.prototype, 'watchPosition', function watchPosition(success, error) {
      denyPosition(success, error);
      return nextWatch++;
    });
  }

  // Camera, microphone, screen and the device list.
  if (typeof MediaDevices === 'function') {
    replace(MediaDevices.prototype, 'getUserMedia', function getUserMedia() { return notAllowed(); });
    replace(MediaDevices.prototype, 'getDisplayMedia', function getDisplayMedia() { return notAllowed(); });
    replace(MediaDevices.prototype, 'enumerateDevices', function enumerateDevices() { return resolve([]); });
  }

  // Reading the clipboard; writing it needs no permission and stays.
  if (typeof Clipboard === 'function') {
    replace(Clipboard.prototype, 'read', function read() { return notAllowed(); });
    replace(Clipboard.prototype, 'readText', function readText() { return notAllowed(); });
  }
  if (typeof Document === 'function') {
    const original = Document.prototype.execCommand;
    replace(Document.prototype, 'execCommand', function execCommand(command, ...rest) {
      const name = toText(command);
      if (lower(name) === 'paste') return false;
      return apply(original, this, [name, ...rest]);
    });
  }

  // Pointer lock: the document hears pointerlockerror, as after a refusal.
  if (typeof Element === 'function') {
    replace(Element.prototype, 'requestPointerLock', function requestPointerLock() {
      const doc = this.ownerDocument;
      defer(() => { if (doc) dispatch(doc, new EventType('pointerlockerror')); }, 0);
      const refused = notAllowed();
      then(refused, undefined, () => {});
      return refused;
    });
  }

  // Dialogs: the window would show them under the app's name, so a frame of
  // another site could ask for a password in the app's name, or lock the user
  // out with one dialog after another. They answer as a browser's do once the
  // user has stopped a page's dialogs: nothing, no, no text.
  replace(window, 'alert', function alert() {});
  replace(window, 'confirm', function confirm() { return false; });
  replace(window, 'prompt', function prompt() { return null; });
  replace(window, 'print', function print() {});

  // Downloads: a link with `download` saves a file without asking anyone. A
  // click on one (in any shadow tree: they are all open here) is cancelled
  // before the page's own listeners run, and click() or a dispatched click
  // on one that is not in the document does nothing.
  const hasAttribute = call.bind(Element.prototype.hasAttribute);
  const composedPath = call.bind(Event.prototype.composedPath);
  const preventDefault = call.bind(Event.prototype.preventDefault);
  const eventType = call.bind(Object.getOwnPropertyDescriptor(Event.prototype, 'type').get);
  const Anchor = HTMLAnchorElement;
  const Area = HTMLAreaElement;
  function savesFile(node) {
    return (node instanceof Anchor || node instanceof Area) && hasAttribute(node, 'download');
  }
  window.addEventListener('click', (event) => {
    const path = composedPath(event);
    for (let i = 0; i < path.length; i++) {
      if (savesFile(path[i])) { preventDefault(event); return; }
    }
  }, true);
  const nativeClick = HTMLElement.prototype.click;
  replace(HTMLElement.prototype, 'click', function click() {
    if (savesFile(this)) return;
    apply(nativeClick, this, []);
  });
  const nativeDispatch = EventTarget.prototype.dispatchEvent;
  replace(EventTarget.prototype, 'dispatchEvent', function dispatchEvent(event) {
    if (savesFile(this) && eventType(event) === 'click') return false;
    return apply(nativeDispatch, this, [event]);
  });
  const nativeAttachShadow = Element.prototype.attachShadow;
  replace(Element.prototype, 'attachShadow', function attachShadow(init) {
    const options = create(null);
    if (init && typeof init === 'object') {
      const keys = ['delegatesFocus', 'slotAssignment', 'clonable', 'serializable'];
      for (let i = 0; i < keys.length; i++) {
        if (keys[i] in init) options[keys[i]] = init[keys[i]];
      }
    }
    options.mode = 'open';
    return apply(nativeAttachShadow, this, [options]);
  });
})();
