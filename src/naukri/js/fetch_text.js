// Calls a portal API from the page with the page's own headers and cookies; gives the
// answer's text when it succeeded, else ''.
(async function (url, headers) {
  var r = await fetch(url, {headers: headers, credentials: 'include'});
  return r.ok ? await r.text() : '';
})
