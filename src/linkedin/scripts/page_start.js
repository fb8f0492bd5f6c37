// The tab's title, a blank and the start of the page's text.
var body = document.body ? String(document.body.innerText || '') : '';
return String(document.title || '') + ' ' + body.slice(0, 600);
