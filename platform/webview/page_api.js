// The framework's page object, put into the top frame of every page before the page's own
// scripts run. The native side fills in the object's name, the call address and the body
// key. Calls travel as fetch() requests to the call scheme: the engine adds the calling
// frame's origin; named arguments are the request body, always one string of JSON text,
// with the body key beside it; raw bytes ride base64 in a header. The key must stay in
// here: the native side reads a body only when the key shows that this object sent it,
// so the request's parts are objects without a prototype, which no page code can watch.
(function () {
  "use strict";
  var NAME = __PAGE_API_NAME__;
  var BASE = __PAGE_CALL_BASE__;
  var RAW_HEADER = __PAGE_CALL_RAW_HEADER__;
  var BODY_HEADER = __PAGE_CALL_BODY_HEADER__;
  var BODY_KEY = __PAGE_CALL_BODY_KEY__;
  var LISTEN = __PAGE_CALL_LISTEN__;
  var UNLISTEN = __PAGE_CALL_UNLISTEN__;
  if (Object.prototype.hasOwnProperty.call(window, NAME)) return;

  // Kept from before the page runs, so that a page replacing these cannot change how
  // calls are made or answers read.
  var fetch_ = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var encode = encodeURIComponent;
  var btoa_ = window.btoa.bind(window);
  var fromCharCode = String.fromCharCode;
  var PromiseCtor = Promise;
  var isView = ArrayBuffer.isView;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var create = Object.create;

  // One per page instance: event deliveries meant for an earlier page in this window
  // never reach this one.
  var token = String(Math.random()).slice(2) + String(Date.now());
  var handlers = new Map();
  var nextHandler = 1;

  function rawBase64(value) {
    var bytes = value instanceof ArrayBuffer ? new Uint8Array(value)
        : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    var out = "";
    for (var i = 0; i < bytes.length; i += 0x8000) {
      out += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa_(out);
  }

  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      var headers = create(null);
      var init = create(null);
      var url;
      try {
        if (args instanceof ArrayBuffer || isView(args)) {
          headers[RAW_HEADER] = rawBase64(args);
        } else {
          var text = stringify(args === undefined ? {} : args);
          headers[BODY_HEADER] = BODY_KEY;
          init.body = typeof text === "string" ? text : "null";
        }
        url = BASE + encode(String(command));
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      init.method = "POST";
      init.headers = headers;
      init.cache = "no-store";
      fetch_(url, init)
          .then(function (response) {
            return response.text().then(function (body) {
              var value;
              try { value = parse(body); } catch (e) { value = body; }
              if (response.ok) resolve(value);
              else reject(typeof value === "string" ? value : stringify(value));
            });
          }, function (e) {
            reject(String(e && e.message ? e.message : e));
          });
    });
  }

  function listen(event, handler) {
    if (typeof handler !== "function") return PromiseCtor.reject("listen: the handler must be a function");
    var id = nextHandler++;
    handlers.set(id, handler);
    return invoke(LISTEN, {event: event, handler: id, page: token}).then(function () {
      return function unlisten() {
        handlers.delete(id);
        return invoke(UNLISTEN, {event: event, handler: id, page: token});
      };
    }, function (error) {
      handlers.delete(id);
      throw error;
    });
  }

  var api = {invoke: invoke, listen: listen};
  // Called by the native side with one event for one handler of this page.
  defineProperty(api, "__deliver", {
    value: function (page, id, event, payload) {
      if (page !== token) return;
      var handler = handlers.get(id);
      if (handler) {
        try { handler({event: event, id: id, payload: payload}); } catch (e) { setTimeout(function () { throw e; }); }
      }
    },
    enumerable: false, writable: false, configurable: false
  });
  defineProperty(window, NAME, {value: freeze(api), enumerable: false, writable: false, configurable: false});
})();
