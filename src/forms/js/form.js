// The form script: reads an application-form page as a form page (url, title, text, fields,
// buttons) and fills it. It runs in a world of its own beside the page's scripts, after the
// page helper (window.__qv of that world): the page shares the document with it but can
// neither see nor replace it. It installs itself once per document. Every element it touches
// is found again by the data-qv-fid mark a read set.
(function () {
  if (window.__qvf) return;

  var kText = 5000, kFields = 100, kButtons = 40, kOptions = 80, kClean = 200, kButtonText = 40;

  // The page helper, defined in this world before the script.
  var qv = window.__qv, vis = qv.vis, arr = qv.arr;

  function clean(s) {
    return qv.clean(s).slice(0, kClean);
  }
  function norm(s) {
    return qv.clean(s).toLowerCase();
  }
  function textOf(e) {
    return e ? String(e.innerText || e.textContent || '') : '';
  }
  function classOf(e) {
    return String((e.getAttribute && e.getAttribute('class')) || '');
  }
  function tag(e) {
    return String(e.tagName || '').toLowerCase();
  }

  // A field's caption; the first source that gives a text wins.
  function labelOf(el) {
    var t;
    if (el.id) {
      var byFor = arr(document.querySelectorAll('label[for]'));
      for (var i = 0; i < byFor.length; i++) {
        if (byFor[i].htmlFor === el.id && (t = clean(textOf(byFor[i])))) return t;
      }
    }
    var enc = el.closest ? el.closest('label') : null;
    if (enc && (t = clean(textOf(enc)))) return t;
    if ((t = clean(el.getAttribute('aria-label')))) return t;
    var lb = el.getAttribute('aria-labelledby');
    if (lb) {
      var parts = lb.split(/\s+/).map(function (id) {
        var e = id ? document.getElementById(id) : null;
        return e ? textOf(e) : '';
      });
      if ((t = clean(parts.join(' ')))) return t;
    }
    var p = el.parentElement;
    for (var k = 0; p && k < 4; k++, p = p.parentElement) {
      var cands = arr(p.querySelectorAll('label, legend, [class]'));
      for (var j = 0; j < cands.length; j++) {
        var c = cands[j];
        if (c === el || c.contains(el)) continue;
        if (tag(c) !== 'label' && tag(c) !== 'legend' && classOf(c).toLowerCase().indexOf('label') < 0) continue;
        if ((t = clean(textOf(c)))) return t;
      }
    }
    return clean(el.getAttribute('placeholder') || el.getAttribute('name') || '');
  }

  // The caption of a radio group, from the group's first member.
  function groupLabel(el) {
    var t;
    var fs = el.closest ? el.closest('fieldset') : null;
    if (fs) {
      var lg = fs.querySelector('legend');
      if (lg && (t = clean(textOf(lg)))) return t;
    }
    var g = el.closest ? el.closest('[role="radiogroup"], [role="group"]') : null;
    if (g) {
      if ((t = clean(g.getAttribute('aria-label')))) return t;
      if (g.previousElementSibling && (t = clean(textOf(g.previousElementSibling)))) return t;
    }
    var p = el.parentElement;
    for (var k = 0; p && k < 5; k++, p = p.parentElement) {
      var prev = p.previousElementSibling;
      if (!prev) continue;
      var raw = String(textOf(prev)).replace(/\s+/g, ' ').trim();
      if (raw && raw.length < kClean) return clean(raw);
    }
    return labelOf(el);
  }

  function optionLabel(r) {
    return labelOf(r) || clean(r.value);
  }

  var skipped = {hidden: 1, submit: 1, button: 1, image: 1, reset: 1, search: 1};

  // The first element matching the root selector, or null (the whole document).
  function rootOf(sel) {
    if (!sel) return null;
    try {
      return document.querySelector(sel);
    } catch (x) {
      return null;
    }
  }

  function read(rootSel) {
    var root = rootOf(rootSel);
    var scope = root || document;
    arr(document.querySelectorAll('[data-qv-fid]')).forEach(function (e) {
      e.removeAttribute('data-qv-fid');
    });
    var fields = [], groups = {}, n = 0;
    function add(el, f) {
      if (fields.length >= kFields) return null;
      f.id = 'f' + (++n);
      el.setAttribute('data-qv-fid', f.id);
      fields.push(f);
      return f;
    }
    arr(scope.querySelectorAll('input, select, textarea')).forEach(function (el) {
      var tg = tag(el);
      var type = tg === 'select' ? 'select' : tg === 'textarea' ? 'textarea' : String(el.type || 'text').toLowerCase();
      if (skipped[type]) return;
      if (type !== 'file' && !vis(el)) return;
      var required = !!el.required || el.getAttribute('aria-required') === 'true';
      if (type === 'radio') {
        var key = el.name ? 'n:' + el.name : null;
        var g = key ? groups[key] : null;
        if (g) {
          el.setAttribute('data-qv-fid', g.id);
          if (g.options.length < kOptions) g.options.push(optionLabel(el));
          if (el.checked) g.value = optionLabel(el);
          return;
        }
        var f = add(el, {label: groupLabel(el), type: 'radio', required: required, options: [optionLabel(el)], max_len: 0, value: el.checked ? optionLabel(el) : ''});
        if (f && key) groups[key] = f;
        return;
      }
      var field = {label: labelOf(el), type: type, required: required, options: [], max_len: 0, value: ''};
      if (type === 'select') {
        arr(el.options).forEach(function (o) {
          var t = String(o.text || '').trim();
          if (t && field.options.length < kOptions) field.options.push(t);
        });
        var sel = el.selectedIndex >= 0 ? el.options[el.selectedIndex] : null;
        if (sel && sel.value !== '') field.value = String(sel.text || '').trim();
      } else if (type === 'checkbox') {
        field.value = el.checked ? 'checked' : '';
      } else if (type !== 'file' && type !== 'password') {
        field.value = String(el.value || '');
        if (el.maxLength > 0) field.max_len = el.maxLength;
      } else if (type === 'password' && el.maxLength > 0) {
        field.max_len = el.maxLength;
      }
      add(el, field);
    });
    arr(scope.querySelectorAll('button[aria-haspopup="listbox"], [role="combobox"]')).forEach(function (el) {
      if (tag(el) === 'input' || tag(el) === 'select' || tag(el) === 'textarea') return;
      if (el.hasAttribute('data-qv-fid') || !vis(el)) return;
      var v = clean(textOf(el));
      add(el, {label: clean(el.getAttribute('aria-label')) || labelOf(el), type: 'dropdown',
        required: el.getAttribute('aria-required') === 'true', options: [], max_len: 0,
        value: v === 'Select One' ? '' : v});
    });
    var buttons = [];
    arr(scope.querySelectorAll('button, input[type="submit"], a[role="button"], [role="button"]')).forEach(function (b) {
      if (buttons.length >= kButtons || !vis(b)) return;
      var t = clean(textOf(b) || b.value);
      if (t && t.length < kButtonText) buttons.push(t);
    });
    var body = root || document.body;
    var out = fields.map(function (f) {
      var o = {id: f.id, label: f.label, type: f.type, required: f.required};
      if (f.options.length) o.options = f.options;
      if (f.max_len) o.max_len = f.max_len;
      if (f.value) o.value = f.value;
      return o;
    });
    return JSON.stringify({url: String(location.href), title: String(document.title || ''),
      text: body ? textOf(body).slice(0, kText) : '', fields: out, buttons: buttons});
  }

  function marked(id) {
    id = String(id == null ? '' : id);
    if (!/^f[0-9]+$/.test(id)) return [];
    return arr(document.querySelectorAll('[data-qv-fid="' + id + '"]'));
  }

  // Through the element's own value setter, then the events a user's typing sends, so the
  // page's scripts (which may watch the property) take the value.
  function setValue(el, v) {
    var proto = tag(el) === 'textarea' ? HTMLTextAreaElement.prototype
      : tag(el) === 'select' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    var d = Object.getOwnPropertyDescriptor(proto, 'value');
    if (d && d.set) d.set.call(el, v); else el.value = v;
    ['input', 'change', 'blur'].forEach(function (t) {
      el.dispatchEvent(new Event(t, {bubbles: true}));
    });
  }

  function fill(id, value) {
    value = String(value == null ? '' : value);
    var list = marked(id);
    if (!list.length) return 'missing';
    var el = list[0], tg = tag(el), nv = norm(value);
    if (tg === 'input' && el.type === 'radio') {
      var hit = null;
      for (var i = 0; i < list.length && !hit; i++) {
        if (norm(optionLabel(list[i])) === nv || norm(list[i].value) === nv) hit = list[i];
      }
      for (var j = 0; j < list.length && !hit && nv; j++) {
        if (norm(optionLabel(list[j])).indexOf(nv) === 0) hit = list[j];
      }
      if (!hit) return 'nooption';
      if (!hit.checked) hit.click();
      return 'ok';
    }
    if (tg === 'select') {
      var opts = arr(el.options), o = null;
      for (var a = 0; a < opts.length && !o; a++) if (norm(opts[a].text) === nv) o = opts[a];
      for (var b = 0; b < opts.length && !o && nv; b++) if (norm(opts[b].text).indexOf(nv) >= 0) o = opts[b];
      if (!o) return 'nooption';
      setValue(el, o.value);
      return 'ok';
    }
    if (tg === 'input' && el.type === 'checkbox') {
      var want = /^(yes|true|checked|1|agree|i agree)/i.test(value.trim());
      if (el.checked !== want) el.click();
      return 'ok';
    }
    if (tg !== 'input' && tg !== 'textarea' &&
        (el.getAttribute('aria-haspopup') === 'listbox' || el.getAttribute('role') === 'combobox')) {
      el.scrollIntoView({block: 'center'});
      el.click();
      return 'pending';
    }
    // A typing user gets no more than the field's maximum length.
    if (el.maxLength > 0 && value.length > el.maxLength) value = value.slice(0, el.maxLength);
    el.focus();
    setValue(el, value);
    return 'ok';
  }

  // A password goes only into a password field of a page served over https from `host` or
  // one of its sub-hosts, checked here at the moment of filling.
  function secret(id, value, host) {
    host = String(host || '').toLowerCase();
    var h = String(location.hostname || '').toLowerCase();
    if (location.protocol !== 'https:' || !host || (h !== host && h.slice(-host.length - 1) !== '.' + host)) return 'refused';
    var list = marked(id);
    if (!list.length || tag(list[0]) !== 'input' || list[0].type !== 'password') return 'missing';
    list[0].focus();
    setValue(list[0], String(value));
    return 'ok';
  }

  function pick(value) {
    var nv = norm(value);
    var opts = arr(document.querySelectorAll('[role="option"], [data-automation-id*="promptOption"]')).filter(vis);
    var tests = [
      function (t) { return t === nv; },
      function (t) { return t.indexOf(nv) === 0; },
      function (t) { return t.indexOf(nv) >= 0; }];
    for (var i = 0; nv && i < tests.length; i++) {
      for (var j = 0; j < opts.length; j++) {
        if (tests[i](norm(textOf(opts[j])))) {
          opts[j].click();
          return 'ok';
        }
      }
    }
    var f = document.activeElement || document.body;
    f.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', code: 'Escape', bubbles: true}));
    return 'nooption';
  }

  // The element a click of `text` reaches: among the visible, enabled buttons and links under
  // the root, the first whose text equals it (after norm), else the first that starts with it.
  function target(text, rootSel) {
    var root = rootOf(rootSel);
    var nt = norm(text);
    if (!nt) return null;
    var cands = arr((root || document).querySelectorAll(
      'button, input[type="submit"], a[role="button"], [role="button"], a')).filter(function (e) {
      return vis(e) && !e.disabled && e.getAttribute('aria-disabled') !== 'true';
    });
    var label = function (e) { return norm(textOf(e) || e.value); };
    for (var i = 0; i < cands.length; i++) if (label(cands[i]) === nt) return cands[i];
    for (var j = 0; j < cands.length; j++) if (label(cands[j]).indexOf(nt) === 0) return cands[j];
    return null;
  }

  function click(text, rootSel) {
    var hit = target(text, rootSel);
    if (!hit) return false;
    hit.scrollIntoView({block: 'center', inline: 'center'});
    hit.click();
    return true;
  }

  // The text of the element click would reach, or the empty text.
  function match(text, rootSel) {
    var hit = target(text, rootSel);
    return hit ? clean(textOf(hit) || hit.value) : '';
  }

  function highlight(ids) {
    (Array.isArray(ids) ? ids : []).forEach(function (id) {
      marked(id).forEach(function (e) {
        e.style.outline = '3px solid #f59e0b';
        e.style.outlineOffset = '2px';
      });
    });
    return '';
  }

  function where() {
    return String(location.href);
  }

  window.__qvf = {read: read, fill: fill, pick: pick, click: click, highlight: highlight, match: match,
    secret: secret, where: where};
})();
