// Sorts every table of class 'sortable' by the column whose heading (the
// table's first row) is clicked; a second click on the same heading turns
// the order round. Numbers and dates sort by value, other texts as text.
function ovsortText(cell)
{
  return cell ? (cell.textContent || '').replace(/^\s+|\s+$/g, '') : '';
}
function ovsortCompare(a, b)
{
  var x = Number(a), y = Number(b);
  if (a != '' && b != '' && !isNaN(x) && !isNaN(y))
    return x - y;
  var dx = Date.parse(a), dy = Date.parse(b);
  if (!isNaN(dx) && !isNaN(dy))
    return dx - dy;
  return a == b ? 0 : (a > b ? 1 : -1);
}
function ovsortBy(table, column)
{
  var rows = [];
  for (var r = 1; r != table.rows.length; r++)
    if (table.rows[r].cells.length > column)
      rows.push(table.rows[r]);
  var descending = table.getAttribute('data-sorted') == String(column);
  rows.sort(function (first, second) {
    var order = ovsortCompare(ovsortText(first.cells[column]), ovsortText(second.cells[column]));
    return descending ? -order : order;
  });
  for (var i = 0; i != rows.length; i++)
    rows[i].parentNode.appendChild(rows[i]);
  table.setAttribute('data-sorted', descending ? '' : String(column));
}
function ovsortInit()
{
  var tables = document.getElementsByTagName('table');
  for (var t = 0; t != tables.length; t++) {
    var table = tables[t];
    if (!/(^|\s)sortable(\s|$)/.test(table.className) || table.rows.length == 0)
      continue;
    var headings = table.rows[0].cells;
    for (var c = 0; c != headings.length; c++) {
      headings[c].style.cursor = 'pointer';
      headings[c].onclick = (function (sorted, column) {
        return function () { ovsortBy(sorted, column); };
      })(table, c);
    }
  }
}
window.addEventListener('load', ovsortInit);
