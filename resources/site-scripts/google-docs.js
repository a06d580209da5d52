// Google Docs, Sheets and Slides: the rendered page lines, else the editor's whole text, plus cells
// and slides on those kinds of documents.
function main() {
  var parts = [];
  lqAll(".kix-page, .kix-page-paginated, .docs-page").forEach(function (page) {
    var lines = lqAll(".kix-lineview, .kix-paragraphrenderer", page);
    (lines.length ? lines.map(lqText) : lqText(page).split("\n")).forEach(function (line) {
      if (line.trim()) parts.push(line.trim());
    });
  });
  if (!parts.length) {
    var editor = lqText(lqFirst(".kix-appview-editor, [role=\"textbox\"], .docs-editor"));
    if (editor) parts.push(editor);
  }
  var path = location.pathname.toLowerCase();
  if (path.indexOf("/spreadsheets") === 0) {
    lqAll("[role=\"gridcell\"], .cell, td.s0, table.waffle td").forEach(function (cell) {
      var text = lqText(cell);
      if (text) parts.push(text);
    });
  }
  if (path.indexOf("/presentation") === 0) {
    lqAll(".punch-filmstrip-thumbnail, .punch-viewer-svgpage, [data-slide-id]").forEach(function (slide) {
      var text = lqText(slide) || String(slide.textContent || "").trim();
      if (text) parts.push(text);
    });
  }
  return lqFinish(parts);
}
