// The tab's title, a blank and the start of the page's text.
return String(document.title || '') + ' ' + qv.body().slice(0, 600);
