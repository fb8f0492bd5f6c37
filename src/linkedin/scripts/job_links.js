// The ids of all links to job pages, each once, in page order. JSON text.
var ids = [];
qv.arr(document.querySelectorAll('a[href*="/jobs/view/"]')).forEach(function (a) {
  var id = jobIdOf(a.getAttribute('href'));
  if (id && ids.indexOf(id) < 0) ids.push(id);
});
return JSON.stringify(ids);
