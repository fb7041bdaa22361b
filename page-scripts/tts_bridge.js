// Speech bridge.
//
// Lets pages use the desktop's speech tool through page messages. A page posts
// {type: "kesta.tts.speak" | "kesta.tts.stop" | "kesta.tts.ping", ...} to its parent
// frame; for the top page that is its own window, where this bridge listens. A ping is
// answered with {type: "kesta.tts.pong"} only when native speech exists, so a page that
// hears nothing keeps to its own speech and needs no change to run in the shell.
// Speak and stop messages are never answered.
//
// Runs in the top frame before any script of the page. The build writes the ecosystem's
// domain into ECOSYSTEM_DOMAIN below.
(function () {
  "use strict";

  if (window.__KESTA_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__KESTA_DESKTOP_BRIDGE_INSTALLED__ = true;
  // Lets page code tell that it runs in the desktop shell; the bridge never reads it.
  window.__KESTA_DESKTOP__ = true;

  var MAX_TEXT = 400;  // UTF-16 code units, the unit of script string lengths
  var DEFAULT_LANG = "fa-IR";
  var DEFAULT_RATE = 1.0;
  var MAX_RATE = 2;
  var TYPE_PREFIX = "kesta.tts.";
  var ECOSYSTEM_DOMAIN = "@KESTA_ECOSYSTEM_DOMAIN@";

  // Kept from before the page runs, so a page replacing them changes nothing here.
  var PromiseCtor = Promise;
  var URLCtor = URL;

  // Per page: a new page load runs this script again and starts afresh.
  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  // Calls a native command through the framework's page object, looked up at the moment
  // of the call so that the order in which the scripts run does not matter. Gives the
  // command's promise, or nothing when there is no command function or it throws.
  function callNative(command, args) {
    try {
      var shell = window.__KESTA_SHELL__;
      if (!shell || typeof shell.invoke !== "function") return undefined;
      return shell.invoke(command, args);
    } catch (e) {
      return undefined;
    }
  }

  // Calls a command whose answer does not matter; a failure is not looked at either.
  function callAndForget(command, args) {
    var answer = callNative(command, args);
    try {
      if (answer && typeof answer.then === "function") answer.then(null, function () {});
    } catch (e) {
      // nothing to do: the answer is not looked at
    }
  }

  function settled(value) {
    return PromiseCtor.resolve(value);
  }

  // Whether native speech exists. The native side is asked once per page; until its
  // answer arrives, and for ever after a refusal, the answer is false.
  function probeNativeTts() {
    if (nativeTtsProbed) return settled(nativeTtsAvailable);
    nativeTtsProbed = true;
    var answer = callNative("tts_available", {});
    var then;
    try {
      then = answer ? answer.then : undefined;
    } catch (e) {
      then = undefined;
    }
    if (typeof then !== "function") {
      nativeTtsAvailable = false;
      return settled(false);
    }
    return new PromiseCtor(function (resolve) {
      function fulfilled(value) {
        nativeTtsAvailable = !!value;
        resolve(nativeTtsAvailable);
      }
      function rejected() {
        // Refused by the permission tables, or failed: no native speech in this page.
        nativeTtsAvailable = false;
        resolve(false);
      }
      try {
        then.call(answer, fulfilled, rejected);
      } catch (e) {
        rejected();
      }
    });
  }

  function endsWith(text, suffix) {
    return text.length >= suffix.length && text.slice(text.length - suffix.length) === suffix;
  }

  // The page's own origin, any host of the ecosystem (the domain or a subdomain at any
  // depth), and the loopback names. Scheme and port do not matter for the host test. An
  // origin that is no URL, such as "null", is trusted only when it is the page's own.
  function isTrustedOrigin(origin) {
    if (typeof origin !== "string") return false;
    if (origin === window.location.origin) return true;
    var host;
    try {
      host = new URLCtor(origin).hostname;
    } catch (e) {
      return false;
    }
    return host === ECOSYSTEM_DOMAIN ||
        endsWith(host, "." + ECOSYSTEM_DOMAIN) ||
        host === "localhost" ||
        host === "127.0.0.1";
  }

  // The first MAX_TEXT code units, trimmed. A surrogate pair that the limit would split is
  // left out whole: half of one cannot travel to the native side, and the whole text would
  // be lost with it.
  function cutText(text) {
    var cut = text.slice(0, MAX_TEXT);
    var last = cut.charCodeAt(cut.length - 1);
    if (cut.length === MAX_TEXT && last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
    return cut.trim();
  }

  function speak(data) {
    if (typeof data.text !== "string") return;
    var text = cutText(data.text);
    if (!text) return;  // nothing to say: not even the probe starts
    var lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
    var rate = data.rate;
    if (typeof rate !== "number" || !(rate > 0 && rate <= MAX_RATE)) rate = DEFAULT_RATE;
    probeNativeTts().then(function (available) {
      if (available) callAndForget("tts_speak", {text: text, lang: lang, rate: rate});
    });
  }

  function stop() {
    // Never starts the probe: a stop before native speech is known does nothing.
    if (nativeTtsAvailable) callAndForget("tts_stop", {});
  }

  function ping(event) {
    var source = event.source;
    var origin = event.origin;
    probeNativeTts().then(function (available) {
      if (!available) return;
      try {
        var target = source || window;
        target.postMessage({type: "kesta.tts.pong"}, origin === "null" ? "*" : origin);
      } catch (e) {
        // the sender went away or cannot be reached: there is no one to tell
      }
    });
  }

  window.addEventListener("message", function (event) {
    try {
      var data = event.data;
      if (!data || typeof data.type !== "string") return;
      if (data.type.indexOf(TYPE_PREFIX) !== 0) return;
      if (!isTrustedOrigin(event.origin)) return;
      switch (data.type) {
        case "kesta.tts.speak":
          speak(data);
          break;
        case "kesta.tts.stop":
          stop();
          break;
        case "kesta.tts.ping":
          ping(event);
          break;
        default:
          // "kesta.tts.pong" among them, so a reply to this window is not answered again.
          break;
      }
    } catch (e) {
      // A message the bridge cannot read is dropped without a word.
    }
  });
})();
