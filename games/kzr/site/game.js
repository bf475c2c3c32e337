// Shared by the Velmora demo pages: the client bridge, reports to the demo
// server, the in-page question dialog and the answer to the close check.
(function () {
  "use strict";
  var demo = window.DEMO || {};

  function enc(value) { return encodeURIComponent(value === undefined ? "" : String(value)); }

  // One synchronous GET per report keeps them in order and makes sure the
  // last one has arrived before the page asks the client to close.
  function report(event, fields) {
    var query = "event=" + enc(event);
    for (var key in fields || {}) query += "&" + enc(key) + "=" + enc(fields[key]);
    try {
      var x = new XMLHttpRequest();
      x.open("GET", "/report?" + query, false);
      x.send();
    } catch (e) { /* the demo server is gone: nothing to tell */ }
  }

  function inClient() { return typeof window.InvokeCpp === "function"; }

  // The raw text goes to the client as it stands; the reply is a string, or
  // undefined when the client gives none (or the page runs in a plain browser).
  function invokeText(text) {
    if (!inClient()) return undefined;
    try { return window.InvokeCpp(text); } catch (e) { return undefined; }
  }

  function invoke(cmd, data) {
    return invokeText(JSON.stringify({ cmd: cmd, data: data === undefined ? {} : data }));
  }

  var waiting = {};
  var sequence = 0;
  window.OnAsyncInvokeJS = function (key, reply) {
    var done = waiting[key];
    delete waiting[key];
    if (done) done(reply);
  };

  function invokeAsync(text, done) {
    if (typeof window.AsyncInvokeCpp !== "function") return false;
    var key = "k" + (++sequence) + "-" + Date.now();
    waiting[key] = done;
    window.AsyncInvokeCpp(key, text);
    return key;
  }

  // A question inside the page (the client's window has no place for the
  // browser's own dialogs). |done| gets true for the first button.
  function ask(text, yes, no, done) {
    var old = document.getElementById("ask");
    if (old) old.parentNode.removeChild(old);
    var shade = document.createElement("div");
    shade.id = "ask";
    shade.className = "ask-shade";
    shade.innerHTML = '<div class="ask-box" role="dialog"><p></p>' +
      '<div class="ask-buttons"><button id="ask-yes" class="btn gold"></button>' +
      '<button id="ask-no" class="btn"></button></div></div>';
    shade.querySelector("p").textContent = text;
    var yesButton = shade.querySelector("#ask-yes");
    var noButton = shade.querySelector("#ask-no");
    yesButton.textContent = yes;
    noButton.textContent = no;
    function finish(answer) {
      document.removeEventListener("keydown", onKey, true);
      if (shade.parentNode) shade.parentNode.removeChild(shade);
      done(answer);
    }
    function onKey(e) {
      if (e.key === "Escape") { e.preventDefault(); finish(false); }
      else if (e.key === "Enter") { e.preventDefault(); finish(true); }
    }
    yesButton.onclick = function () { finish(true); };
    noButton.onclick = function () { finish(false); };
    document.addEventListener("keydown", onKey, true);
    document.body.appendChild(shade);
    yesButton.focus();
    return { yes: yesButton.getBoundingClientRect(), no: noButton.getBoundingClientRect() };
  }

  function rectText(r) { return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)].join(","); }

  // The client asks before it closes from the login frame; the page keeps the
  // player unless they confirm, then lets the client close.
  window.OnInvokeJS = function (text) {
    var message;
    try { message = JSON.parse(text); } catch (e) { return; }
    if (!message || message.cmd !== "CheckStadyPage") return;
    var rects = ask("确定要离开维尔莫拉吗？", "离开", "留下", function (leave) {
      report("close-answer", { leave: leave ? 1 : 0 });
      if (leave) invoke("CloseWindow");
    });
    report("close-check", { text: text, t1: message.t1, t2: message.t2,
                            yes: rectText(rects.yes), no: rectText(rects.no) });
  };

  window.Game = { demo: demo, report: report, invoke: invoke, invokeText: invokeText,
                  invokeAsync: invokeAsync, ask: ask, inClient: inClient, rectText: rectText };
})();
