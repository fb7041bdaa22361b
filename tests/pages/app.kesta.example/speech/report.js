// Shared by the speech test pages: sends what a page saw to the stand-in origin, whose
// request log the test reads. Served on every host, so a frame reports to its own.
window.speechReport = function (fields) {
  var params = new URLSearchParams();
  Object.keys(fields).forEach(function (key) { params.set(key, String(fields[key])); });
  return fetch("/speech/report?" + params.toString(), {cache: "no-store", mode: "no-cors"})
      .then(function () {}, function () {});
};
window.speechSleep = function (ms) {
  return new Promise(function (resolve) { setTimeout(resolve, ms); });
};
