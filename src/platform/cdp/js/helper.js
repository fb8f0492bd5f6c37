// The page helper: finds elements by the drivers' selector lists, with a few text and list
// functions beside. This text is one expression whose value is the helper object: Page::Eval
// defines window.__qv with it once per document; scripts that must leave the page's window
// alone keep it in a local.
//
// A selector entry is CSS, optionally followed by "|text=value" (the element's trimmed,
// lower-case text equals value) or "|contains=value" (holds it), optionally followed by
// ">> inner" (the first element matching `inner` inside each match).
(function () {
  // Rendered: a box with a width and a height, and a style that shows it.
  function vis(e) {
    if (!e || !e.getBoundingClientRect) return false;
    var r = e.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    var s = getComputedStyle(e);
    if (s.visibility === 'hidden' || s.display === 'none') return false;
    return true;
  }

  // White-space runs made one blank, trimmed.
  function clean(s) {
    return String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
  }

  // An array of a list's items (a NodeList, an HTMLCollection); none for no list.
  function arr(list) {
    return Array.prototype.slice.call(list || []);
  }

  function txt(e) {
    return String(e.innerText || e.textContent || '').trim().toLowerCase();
  }

  // Every element one entry names, visible or not; an entry that is not valid CSS finds none.
  function all(entry, root) {
    root = root || document;
    entry = String(entry == null ? '' : entry);
    var child = null;
    var i = entry.indexOf('>>');
    if (i >= 0) {
      var rest = entry.slice(i + 2);
      var j = rest.indexOf('>>');
      child = (j >= 0 ? rest.slice(0, j) : rest).trim();
      entry = entry.slice(0, i);
    }
    var css = entry, cond = null, k = entry.indexOf('|');
    if (k >= 0) {
      css = entry.slice(0, k);
      var c = entry.slice(k + 1), eq = c.indexOf('=');
      cond = eq >= 0 ? {name: c.slice(0, eq).trim(), value: c.slice(eq + 1).toLowerCase()}
                     : {name: c.trim(), value: ''};
    }
    var els = [];
    try {
      els = arr(root.querySelectorAll(css.trim()));
    } catch (x) {
      return [];
    }
    if (cond) {
      els = els.filter(function (e) {
        var t = txt(e);
        return cond.name === 'text' ? t === cond.value : t.indexOf(cond.value) >= 0;
      });
    }
    if (child) {
      els = els.map(function (e) {
        try {
          return e.querySelector(child);
        } catch (x) {
          return null;
        }
      }).filter(function (e) {
        return !!e;
      });
    }
    return els;
  }

  // The first visible element of the first entry that finds one.
  function find(entries, root) {
    if (entries == null) return null;
    if (!Array.isArray(entries)) entries = [entries];
    for (var i = 0; i < entries.length; i++) {
      var els = all(entries[i], root);
      for (var j = 0; j < els.length; j++) {
        if (vis(els[j])) return els[j];
      }
    }
    return null;
  }

  function findIn(scopes, entries) {
    var s = find(scopes);
    if (!s) return null;
    return find(entries, s);
  }

  // The page's text, at most 30,000 characters.
  function body() {
    if (!document.body) return '';
    return String(document.body.innerText || '').slice(0, 30000);
  }

  // Scrolls the element to the middle of the view and clicks it.
  function click(e) {
    if (!e) return false;
    e.scrollIntoView({block: 'center', inline: 'center'});
    e.click();
    return true;
  }

  return {vis: vis, clean: clean, arr: arr, all: all, find: find, findIn: findIn, body: body, click: click};
})()
