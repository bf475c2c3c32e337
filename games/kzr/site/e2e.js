// Test mode of the login page (the demo server turns it on): calls every
// page command through InvokeCpp, reports each request and reply to the demo
// server, then one asynchronous call answered through OnAsyncInvokeJS.
(function () {
  "use strict";
  var demo = Game.demo;
  var option = demo.option || "nq_e2e_switch";
  // Below the family's own key, the one place a page may write.
  var subkey = "Software\\Brevplay\\NqClientE2E";
  var cases = [
    ["channel", '{"cmd":"GetChannel","data":{}}'],
    ["channel_no_data", '{"cmd":"GetChannel"}'],
    ["cmd_not_string", '{"cmd":1,"data":0}'],
    ["lower_case_name", '{"cmd":"getchannel","data":{}}'],
    ["not_json", "GetChannel"],
    ["array_root", '[{"cmd":"GetChannel","data":{}}]'],
    ["unknown", '{"cmd":"NoSuchCommand","data":{}}'],
    ["environment", '{"cmd":"GetAppEnviorment","data":{}}'],
    ["product", '{"cmd":"GetProduct","data":{}}'],
    ["version", '{"cmd":"GetVersion","data":{}}'],
    ["mid", '{"cmd":"GetMID","data":{}}'],
    ["from", '{"cmd":"GetFrom","data":{}}'],
    ["last_run_time", '{"cmd":"GetLastRunTime","data":{}}'],
    ["install_time", '{"cmd":"GetInstallTime","data":{}}'],
    ["from_install", '{"cmd":"IsFromInstall","data":{}}'],
    ["reg_lower_node", JSON.stringify({ cmd: "WriteReg", data: { node: "hkey_current_user", subnode: subkey, key: "lower", value: "x" } })],
    ["reg_hkcu", JSON.stringify({ cmd: "WriteReg", data: { node: "HKEY_CURRENT_USER", subnode: subkey, key: "k", value: "v 维" } })],
    ["reg_run", JSON.stringify({ cmd: "WriteReg", data: { node: "HKEY_CURRENT_USER", subnode: "Software\\Microsoft\\Windows\\CurrentVersion\\Run", key: "NqClientE2E", value: "calc.exe" } })],
    ["reg_missing_value", JSON.stringify({ cmd: "WriteReg", data: { node: "HKEY_CURRENT_USER", subnode: subkey, key: "k2" } })],
    ["cookie_url_only", JSON.stringify({ cmd: "SetCookies", data: { url: "http://127.0.0.1:28710/" } })],
    ["cookie_full", JSON.stringify({ cmd: "SetCookies", data: { url: "http://127.0.0.1:28710/", token: "nq_token", expires: "t1; expires=Fri, 01 Jan 2100 00:00:00 GMT" } })],
    ["cookie_none", '{"cmd":"SetCookies","data":{}}'],
    ["timestamp_empty", '{"cmd":"SetTimestamp","data":{"value":""}}'],
    ["timestamp_none", '{"cmd":"SetTimestamp","data":{}}'],
    ["timestamp", '{"cmd":"SetTimestamp","data":{"value":"e2e-stamp"}}'],
    ["cmd_value", JSON.stringify({ cmd: "GetCmdValue", data: { option: option } })],
    ["cmd_value_absent", '{"cmd":"GetCmdValue","data":{"option":"nq_absent_switch"}}'],
    ["cmd_value_no_option", '{"cmd":"GetCmdValue","data":{}}'],
    ["browser_no_url", '{"cmd":"OpenBrowser","data":{}}'],
    ["web_ready", '{"cmd":"WebReady","data":{}}'],
    ["hide", '{"cmd":"HideWindow","data":{}}'],
    ["restore_after_hide", '{"cmd":"RestoreWindow","data":{}}'],
    ["maximize", '{"cmd":"MaxmizeWindow","data":{}}'],
    ["restore_after_maximize", '{"cmd":"RestoreWindow","data":{}}']
  ];
  if (demo.browser_url) {
    cases.push(["browser", JSON.stringify({ cmd: "OpenBrowser", data: { url: demo.browser_url } })]);
  }

  function send(name, request, reply) {
    Game.report("e2e", { name: name, request: request, type: typeof reply,
                         reply: reply === undefined ? "" : reply });
  }

  // One case per task, so the page stays responsive and the window commands
  // are seen one after another.
  var i = 0;
  function next() {
    if (i < cases.length) {
      var c = cases[i++];
      send(c[0], c[1], Game.invokeText(c[1]));
      setTimeout(next, 0);
      return;
    }
    var request = '{"cmd":"GetChannel","data":{}}';
    var key = Game.invokeAsync(request, function (reply) {
      Game.report("e2e-async", { key: key, request: request, type: typeof reply, reply: reply });
      (demo.then || []).forEach(function (cmd) { send("then_" + cmd, cmd, Game.invoke(cmd)); });
      Game.report("e2e-done", {});
    });
    if (!key) Game.report("e2e-done", { async: "unavailable" });
  }
  next();
})();
