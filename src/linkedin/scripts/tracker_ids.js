// One pass over the job tracker: the ids of links to job pages and of job component keys,
// then the window scrolled down by 1,500 pixels. JSON text.
var ids = [];
qv.arr(document.querySelectorAll('a[href*="/jobs/view/"]')).forEach(function (a) {
  var id = jobIdOf(a.getAttribute('href'));
  if (id) ids.push(id);
});
qv.arr(document.querySelectorAll('[componentkey]')).forEach(function (e) {
  var key = e.getAttribute('componentkey') || '';
  if (!/job$/i.test(key)) return;
  var m = /^\D*(\d{8,})/.exec(key);
  if (m) ids.push(m[1]);
});
window.scrollBy(0, 1500);
return JSON.stringify(ids);
