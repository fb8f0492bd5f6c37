// Saves the profile through the portal's own profile service, from the profile page, with the
// login's authorization. Gives JSON text: {status, text} (the answer's first 300 characters),
// or {error} when the call itself failed.
(async function (path, body, auth) {
  try {
    var r = await fetch(new URL(path, location.origin).href, {
      method: 'POST',
      credentials: 'include',
      body: body,
      headers: {
        'accept': 'application/json',
        'content-type': 'application/json',
        'appid': '105',
        'systemid': 'Naukri',
        'clientid': 'd3skt0p',
        'x-http-method-override': 'PUT',
        'x-requested-with': 'XMLHttpRequest',
        'authorization': auth
      }
    });
    var t = await r.text();
    return JSON.stringify({status: r.status, text: t.slice(0, 300)});
  } catch (e) {
    return JSON.stringify({error: String((e && e.message) || e || 'the call failed')});
  }
})
