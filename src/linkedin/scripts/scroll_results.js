// Scrolls the result list (else the page) down by 1,200 pixels.
var list = document.querySelector('.jobs-search-results-list,.scaffold-layout__list > div,.jobs-search-results-list__list');
if (list) list.scrollBy(0, 1200);
else window.scrollBy(0, 1200);
return 'ok';
