// The framework's page object, put into the top frame of every page before the page's own
// scripts run. The native side fills in the object's name and the call address. Calls
// travel as fetch() requests to the call scheme: the engine adds the calling frame's
// origin, the arguments ride in a request header, the request body stays empty.
(function () {
  "use strict";
  var NAME = __PAGE_API_NAME__;
  var BASE = __PAGE_CALL_BASE__;
  var ARGS_HEADER = __PAGE_CALL_ARGS_HEADER__;
  var RAW_HEADER = __PAGE_CALL_RAW_HEADER__;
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
      var headers = {};
      try {
        if (args instanceof ArrayBuffer || isView(args)) {
          headers[RAW_HEADER] = rawBase64(args);
        } else {
          var text = stringify(args === undefined ? {} : args);
          headers[ARGS_HEADER] = encode(text === undefined ? "null" : text);
        }
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      fetch_(BASE + encode(String(command)), {method: "POST", headers: headers, cache: "no-store"})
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
