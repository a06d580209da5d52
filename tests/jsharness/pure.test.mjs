// The page scripts' pure functions, run in jsdom from the composed scripts the program prints: the
// final call is swapped for a return of the functions under test. jsdom does no layout, so
// innerText is taken from textContent here.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { test } from "node:test";
import { loadTable } from "./harness.mjs";

const { JSDOM } = createRequire(import.meta.url)("jsdom");
const table = loadTable();

function functionsOf(entryName, body, url = "https://example.org/") {
  const dom = new JSDOM(`<!doctype html><body>${body}</body>`, { url, runScripts: "outside-only" });
  Object.defineProperty(dom.window.HTMLElement.prototype, "innerText", {
    get() { return this.textContent; },
  });
  const script = table.byName.get(entryName).script;
  const call = "return lqRun(main);\n})()";
  assert.ok(script.endsWith(call));
  const exposed = script.slice(0, -call.length) +
    "return {lqTime: lqTime, lqTableRows: lqTableRows, lqFinish: lqFinish, lqSafeToClick: lqSafeToClick," +
    " lqClick: lqClick, lqRun: lqRun, lqAlternatives: lqAlternatives, lqFirst: lqFirst, main: main};\n})()";
  return { fns: dom.window.eval(exposed), document: dom.window.document, window: dom.window };
}

test("times read h:mm:ss with hours and m:ss without", () => {
  const { fns } = functionsOf("generic", "");
  const cases = [[0, "0:00"], [5.9, "0:05"], [65, "1:05"], [599, "9:59"], [3599, "59:59"], [3600, "1:00:00"],
    [3725.4, "1:02:05"], [36000 + 61, "10:01:01"], [NaN, "0:00"], [Infinity, "0:00"], [-3, "0:00"]];
  for (const [seconds, text] of cases) assert.equal(fns.lqTime(seconds), text, `${seconds}`);
});

test("table rows keep non-empty rows of their own table with collapsed cells", () => {
  const { fns, document } = functionsOf("generic", `<table id="t">
    <tr><th> Name </th><th>Value</th></tr>
    <tr><td></td><td> </td></tr>
    <tr><td>a\n   b</td><td><table><tr><td>inner</td></tr></table></td></tr>
    <tr><td></td><td>only second</td></tr></table>`);
  assert.deepEqual(Array.from(fns.lqTableRows(document.getElementById("t"))),
    ["| Name | Value |", "| a b | inner |", "|  | only second |"]);
});

test("thresholds: below gives the body text, at the threshold only where the sign includes it", () => {
  const body = "<p>visible body text</p>";
  const cases = [
    // entry, threshold sign, result length, body expected
    ["github", "<", 99, true], ["github", "<", 100, false],
    ["pypi", "<=", 100, true], ["pypi", "<=", 101, false],
    ["hackernews", "<", 49, true], ["hackernews", "<", 50, false],
    ["google-maps", "<=", 50, true], ["google-maps", "<=", 51, false],
  ];
  for (const [entry, , length, fallsBack] of cases) {
    const { fns } = functionsOf(entry, body);
    const result = "x".repeat(length);
    assert.equal(fns.lqFinish([result]), fallsBack ? "visible body text" : result, `${entry} at ${length}`);
    assert.equal(fns.lqFinish(["x".repeat(length - 1), ""]), fallsBack ? "visible body text" : result.slice(1) + "\n");
  }
});

test("exceptions and non-strings give the body text, or nothing without a body", () => {
  const { fns, document } = functionsOf("github", "<p>body</p>");
  assert.equal(fns.lqRun(() => { throw new Error("x"); }), "body");
  assert.equal(fns.lqRun(() => 42), "body");
  document.documentElement.removeChild(document.body);
  assert.equal(fns.lqRun(() => { throw new Error("x"); }), "");
});

test("the shared click refuses submit buttons, forms and links with a real address", () => {
  const { fns, document } = functionsOf("generic", `
    <button id="plain">Show more</button>
    <div role="button" id="role">Expand</div>
    <button id="submit" type="submit">Show more</button>
    <input id="input-submit" type="submit" value="more">
    <input id="image" type="image" alt="more">
    <form id="f"><button id="in-form" type="button">Show more</button><div id="div-in-form">x</div></form>
    <button id="form-attr" type="button" form="f">Show more</button>
    <a id="link" href="/next">Read more</a>
    <a href="https://elsewhere.example/"><span id="in-link">Read more</span></a>
    <a id="fragment" href="#section">See more</a>
    <a id="hash" href="#">See more</a>
    <a id="js" href="javascript:void(0)">See more</a>
    <a id="no-href">See more</a>
    <a href="#"><span id="in-hash-link">More</span></a>`);
  const cases = {
    plain: true, role: true, submit: false, "input-submit": false, image: false, "in-form": false,
    "div-in-form": false, "form-attr": false, link: false, "in-link": false, fragment: false, hash: true,
    js: true, "no-href": true, "in-hash-link": true,
  };
  for (const [id, safe] of Object.entries(cases)) {
    assert.equal(fns.lqSafeToClick(document.getElementById(id)), safe, id);
  }
  let clicks = 0;
  document.getElementById("link").addEventListener("click", (e) => { clicks++; e.preventDefault(); });
  assert.equal(fns.lqClick(document.getElementById("link")), false);
  assert.equal(clicks, 0);
});

test("a selector list is tried alternative by alternative, most specific first", () => {
  const { fns, document } = functionsOf("generic", `<main id="m"><article id="a"><h1 id="h">T</h1></article></main>`);
  const split = [
    ["main article, main", ["main article", " main"]],
    ["a[title=\"x, y\"], b", ["a[title=\"x, y\"]", " b"]],
    [":is(h1, h2), p", [":is(h1, h2)", " p"]],
    ["[data-x='a,b'], c", ["[data-x='a,b']", " c"]],
    ["single", ["single"]],
  ];
  for (const [selector, alternatives] of split) assert.deepEqual(Array.from(fns.lqAlternatives(selector)), alternatives);
  assert.equal(fns.lqFirst("main article, main").id, "a");
  assert.equal(fns.lqFirst("nav, :bogus, h1").id, "h");
  assert.equal(fns.lqFirst("nav"), null);
});
