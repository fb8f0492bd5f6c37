// Calls the portal's search API from the page with the page's own headers and cookies; gives
// the answer's status.
(async function (url, headers) {
  var r = await fetch(url, {headers: headers, credentials: 'include'});
  return r.status;
})
