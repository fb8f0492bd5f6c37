// Added to a report page before its closing body tag: job links open in the profile's
// browser and the "Needs you" table re-applies. The profile id is the third path segment of
// the page's own address (/reports/{name}/{file}); the token is its `t`.
(function () {
  var tok = new URLSearchParams(location.search).get("t") || "";
  var prof = "";
  try { prof = decodeURIComponent(location.pathname.split("/")[2] || ""); } catch (e) {}
  var api = "/api/profile/" + encodeURIComponent(prof);
  function post(path, body) {
    return fetch(api + path, {
      method: "POST",
      headers: {"Content-Type": "application/json", "X-Token": tok},
      body: JSON.stringify(body)
    }).then(function (r) {
      return r.json().catch(function () { return {}; }).then(function (j) {
        return {ok: r.ok, j: j || {}};
      });
    });
  }
  document.addEventListener("click", function (ev) {
    var a = ev.target && ev.target.closest ? ev.target.closest("a[href]") : null;
    if (!a || !tok || !prof) return;
    var href = a.href;
    if (href.indexOf("https://www.naukri.com") !== 0) return;
    ev.preventDefault();
    post("/open-job", {url: href}).then(function (r) {
      if (!r.ok) alert(r.j.error || "Could not open it in the Naukri browser.");
    }, function () { window.open(href, "_blank"); });
  }, true);
  var head = null, hs = document.getElementsByTagName("h2");
  for (var i = 0; i < hs.length; i++) {
    if (hs[i].textContent.trim().indexOf("Needs you") === 0) { head = hs[i]; break; }
  }
  var box = head && head.nextElementSibling;
  var table = box && (box.tagName === "TABLE" ? box : box.querySelector("table"));
  if (!table || !tok || !prof) return;
  var hr = table.tHead && table.tHead.rows[0];
  if (hr) hr.appendChild(document.createElement("th"));
  var rows = table.tBodies.length ? table.tBodies[0].rows : [];
  for (var r = 0; r < rows.length; r++) {
    var row = rows[r], cells = row.cells;
    var reason = cells.length ? cells[cells.length - 1].textContent.trim() : "";
    var cell = document.createElement("td");
    row.appendChild(cell);
    if (reason.indexOf("company site") === 0) continue;
    var id = "", links = row.querySelectorAll("a[href]");
    for (var k = 0; k < links.length; k++) {
      if (links[k].href.indexOf("naukri.com/") < 0) continue;
      var m = /-(\d{9,})(?:[?#]|$)/.exec(links[k].href);
      if (m) id = m[1];
      break;
    }
    if (id) cell.appendChild(button(id));
  }
  function button(id) {
    var b = document.createElement("button");
    b.type = "button";
    b.textContent = "Re-apply";
    b.style.cssText = "font-weight:bold;cursor:pointer;border-radius:8px;padding:6px 14px;" +
      "white-space:nowrap;color:#fff;background:#0f766e;border:1px solid #0f766e";
    b.addEventListener("click", function () {
      b.disabled = true;
      b.textContent = "Starting...";
      post("/reapply", {job_id: id}).then(function (r) {
        if (!r.ok) {
          alert(r.j.error || "Could not start");
          b.disabled = false;
          b.textContent = "Re-apply";
          return;
        }
        b.textContent = "Re-applying - see Go live";
        try { window.parent.postMessage({qv: "show", tab: "live"}, location.origin); } catch (e) {}
      }, function () {
        b.disabled = false;
        b.textContent = "Re-apply";
      });
    });
    return b;
  }
})();
