// Launcher guard.
//
// The web origin serves the ecosystem's launcher at the root of its host, and for every
// address it does not know. When other applications of the ecosystem send this window
// to the launcher's entry page on the start address's own host, the guard sends it back
// to its start address (window.__KQ_PANEL_URL, set by the init script). It leaves every
// other page alone, and it gives up after a few bounces, so that a start address that
// itself leads to the launcher cannot make the window bounce for ever.
//
// Runs in the top frame before any script of the page, once per page load.
(function () {
  "use strict";

  if (window.__KQ_SCOPE_GUARD__) return;

  // Query keys of the sign-in and hand-off routes, which return to the panel by themselves.
  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "kesta_sso", "signin", "login", "ticket"];
  var LAUNCHER_ENTRIES = ["", "/", "/index.html", "/index.htm", "/home"];
  // The ecosystem's browser panel may open anything: it is never guarded.
  var BROWSER_PANEL = "/app/browser";
  var PANEL_PATH = /^\/app\/[^\/]+/;

  var BOUNCE_KEY = "kesta.scope.bounce";
  var BOUNCE_WINDOW_MS = 15000;
  var MAX_BOUNCES = 3;
  // Fallback when session storage cannot be used: the count rides in the address.
  var FALLBACK_PARAM = "kqb";
  var FALLBACK_COUNT = /[?&]kqb=(\d+)/;
  var MAX_FALLBACK_BOUNCES = 2;

  // Kept from before the page runs, so scopeTarget stays the same whatever the page does.
  var URLCtor = URL;

  function isLauncherEntry(path) {
    return LAUNCHER_ENTRIES.indexOf(path) !== -1;
  }

  function parse(text) {
    try {
      return new URLCtor(text);
    } catch (e) {
      return null;
    }
  }

  // Scheme, host and port: two addresses whose origins are opaque still compare by them.
  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.hostname === b.hostname && a.port === b.port;
  }

  function hasKeepParam(url) {
    var params = url.searchParams;
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (params.has(KEEP_PARAMS[i])) return true;
    }
    return false;
  }

  // Where the window must go back to from `here`, given its start address and the page's
  // referrer: start's serialised address, or "" to leave the page alone. Pure: it reads
  // nothing else, writes nothing and never throws.
  function scopeTarget(start, here, referrer) {
    try {
      if (typeof start !== "string" || typeof here !== "string") return "";
      var startUrl = parse(start);
      var hereUrl = parse(here);
      if (!startUrl || !hereUrl) return "";
      if (!sameOrigin(startUrl, hereUrl)) return "";  // another host is not our business

      var panel = PANEL_PATH.exec(startUrl.pathname);
      if (!panel) return "";  // the start address is no panel page
      var ownPanel = panel[0];
      if (ownPanel === BROWSER_PANEL) return "";

      var path = hereUrl.pathname;
      if (path === ownPanel || path.indexOf(ownPanel + "/") === 0) return "";  // at home
      if (hasKeepParam(hereUrl)) return "";
      if (isLauncherEntry(path)) return startUrl.href;

      // A page reached from the launcher's entry page belongs to the launcher, whichever
      // panel it names.
      if (typeof referrer === "string" && referrer !== "") {
        var from = parse(referrer);
        if (from && sameOrigin(from, startUrl) && isLauncherEntry(from.pathname)) return startUrl.href;
      }
      return "";
    } catch (e) {
      return "";
    }
  }

  window.__KQ_SCOPE_GUARD__ = true;
  window.__kqScopeTarget = scopeTarget;

  // Counts the bounce in session storage and sends the window back; false when the limit
  // keeps it here. Throws when session storage cannot be used or holds no valid JSON.
  function bounceWithRecord(target) {
    var storage = window.sessionStorage;
    var now = Date.now();
    var count = 0;
    var stored = storage.getItem(BOUNCE_KEY);
    if (stored !== null) {
      var record = JSON.parse(stored);
      // A time in the future counts as recent too.
      if (record && typeof record.t === "number" && now - record.t < BOUNCE_WINDOW_MS &&
          typeof record.n === "number") {
        count = record.n | 0;
      }
    }
    if (count >= MAX_BOUNCES) return;
    storage.setItem(BOUNCE_KEY, JSON.stringify({n: count + 1, t: now}));
    window.location.replace(target);
  }

  // Without session storage: the count seen in this address, plus one, goes with the target.
  function bounceWithParam(here, target) {
    var seen = 0;
    try {
      var match = FALLBACK_COUNT.exec(here);
      if (match) seen = parseInt(match[1], 10) | 0;
    } catch (e) {
      seen = 0;
    }
    if (seen >= MAX_FALLBACK_BOUNCES) return;
    try {
      var url = new URLCtor(target);
      url.searchParams.set(FALLBACK_PARAM, String(seen + 1));
      window.location.replace(url.href);
    } catch (e) {
      // the page stays as it is
    }
  }

  // The guard never breaks a page: any failure leaves the page as if there were no guard.
  try {
    if (window.top !== window.self) return;  // frames are never sent anywhere

    var start = window.__KQ_PANEL_URL;
    if (typeof start !== "string" || start === "") return;

    var here = String(window.location.href);
    var referrer = "";
    try {
      referrer = document.referrer;
      if (typeof referrer !== "string") referrer = "";
    } catch (e) {
      referrer = "";
    }

    var target = scopeTarget(start, here, referrer);
    if (target === "") return;

    try {
      bounceWithRecord(target);
    } catch (e) {
      bounceWithParam(here, target);
    }
  } catch (e) {
    // see above: the page loads as if there were no guard
  }
})();
