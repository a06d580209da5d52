// Every page script in one real headless Chromium, on hand-made pages served at the addresses of the
// services they stand for (every host resolves to the local fixture server).
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { fixture, fixtureDir, loadTable, startBrowser } from "./harness.mjs";

const { cases, thresholdPages } = await import(`${fixtureDir}/cases.mjs`);

const genericUrl = "https://blog.example.org/post";
const table = loadTable([...cases.map((c) => c.url), ...thresholdPages.map((p) => p.url), genericUrl]);
const generic = table.generic.script;
let env;

before(async () => {
  env = await startBrowser();
});
after(async () => {
  await env?.stop();
});

// Each of `expected` occurs in `text`, in this order.
function assertInOrder(text, expected, label) {
  let from = 0;
  for (const part of expected) {
    const at = text.indexOf(part, from);
    assert.ok(at >= 0, `${label}: missing, or out of order: ${JSON.stringify(part)}\n--- got:\n${text}`);
    from = at + part.length;
  }
}

test("generic: the walk's rules", async () => {
  const text = await env.run(genericUrl, fixture("generic-walk.html"), generic);
  assertInOrder(text, [
    "# Heading one",
    "First paragraph with\n`inline()`\ncode.",
    "\n## Heading two",
    "\n#### Heading five",
    "\n```\nline one\nline two\n```",
    "\n```\nblock()\nsecond()\n```",
    "- Item bold end",
    "- Second item",
    "| Key | Value |\n| a b | c |",
    "Documentation (https://docs.example.org/page)",
    "abc",
    "[Image: A diagram]",
    "> Quoted line",
    "Long header kept.",
    "Shadow text",
    "Light child",
    "Repeated line",
  ], "walk");
  for (const absent of ["outside the article", "main element loses", "Short navigation", "Short footer",
    "Skip me", "script text", "noscript text", "input text", "option text", "area text", "svg text",
    "Too deep", "abc (https", "[Image: ]"]) {
    assert.ok(!text.includes(absent), `walk kept ${absent}`);
  }
  assert.equal(text.split("\n").filter((l) => l === "Repeated line").length, 1);
  assert.ok(!/\n\n\n/.test(text) && text === text.trim());
});

test("generic: same-origin frames and every tab panel, without switching tabs", async () => {
  env.server.put("https://foreign.example/frame", `<p>${"Foreign frame text. ".repeat(5)}</p>`);
  const { value: text, after: clicks } = await env.run(genericUrl, fixture("generic-frames-tabs.html"),
    generic, "window.tabClicks");
  assertInOrder(text, [
    "# Frames and tabs",
    "\n\nSame-origin frame text that is certainly longer than fifty characters in total.",
    "\n\nOverview panel text that is visible and longer than fifty characters.",
    "\n\nDetails panel text that is hidden and still longer than fifty characters.",
  ], "frames and tabs");
  assert.ok(!text.includes("Short frame.") && !text.includes("Tiny panel."));
  assert.ok(!text.includes("Foreign frame text"), "a frame of another origin is not read");
  assert.equal(text.split("Overview panel text").length, 2, "a kept panel appears once");
  assert.equal(clicks, 0);
});

test("generic: expansion clicks only disclosure toggles, at most 51, and never moves the page", async () => {
  env.server.put(genericUrl, fixture("generic-safety.html"));
  await env.page.goto(genericUrl);
  // The page's own scroll to its starting position has fired its event before the count starts.
  await env.page.evaluate("new Promise((r) => setTimeout(r, 100)).then(() => { window.counts.scrolls = 0; })");
  const text = await env.page.evaluate(generic);
  const state = await env.page.evaluate(`new Promise((r) => setTimeout(r, 100)).then(() => ({counts: window.counts,
      url: location.href, y: window.scrollY, panel: !document.getElementById("panel").hidden,
      details: document.querySelector("details").open,
      stillClosed: document.querySelectorAll("[aria-expanded=false]").length}))`);
  assert.equal(state.counts.toggles, 51);
  assert.equal(state.counts.risky, 0);
  assert.equal(state.counts.submits, 0);
  assert.equal(state.counts.scrolls, 0);
  assert.equal(state.counts.resizes, 0);
  assert.equal(state.url, genericUrl);
  assert.equal(state.y, 120);
  assert.ok(state.panel && state.details);
  assert.equal(state.stillClosed, 0);
  // Short enough to come back as the page's visible text, with what expansion revealed.
  assertInOrder(text, ["Expansion safety", "Panel shown through its toggle.", "Details opened without a click."],
    "safety");
});

test("generic: short results give way to the body text, then to the page's markup", async () => {
  const body = "<p>Outside.</p><article><p>Tiny article.</p></article>" + "<p>More body text here.</p>".repeat(30);
  const fromBody = await env.run(genericUrl, `<!doctype html><body>${body}</body>`, generic,
    "document.body.innerText.trim()");
  assert.equal(fromBody.value, fromBody.after);

  const hidden = "<article><p>Short.</p></article><div style=\"display:none\">" + "hidden words ".repeat(60) + "</div>";
  const fromMarkup = await env.run(genericUrl, `<!doctype html><body>${hidden}<script>var s = "code";</script></body>`, generic);
  assert.ok(fromMarkup.startsWith("Short. hidden words hidden words"), fromMarkup.slice(0, 80));
  assert.ok(!fromMarkup.includes("code") && !fromMarkup.includes("<"));

  const long = "<article>" + Array.from({ length: 16 }, (_, i) => `<p>Paragraph ${i} of an article long enough.</p>`).join("") + "</article>";
  const own = await env.run(genericUrl, `<!doctype html><body>${long}</body>`, generic);
  assert.ok(own.startsWith("Paragraph 0") && own.length >= 500, own);
});

test("generic: a page of 3 MB is cut at 500000 characters", async () => {
  const paragraphs = Array.from({ length: 30000 }, (_, i) => `<p>${i} ${"lorem ipsum dolor ".repeat(5)}</p>`).join("");
  const text = await env.run(genericUrl, `<!doctype html><body><article>${paragraphs}</article></body>`, generic);
  assert.equal(text.length, 500000);
  assert.ok(text.startsWith("0 lorem"));
});

test("generic: the media block, also on a page without text", async () => {
  env.server.put(genericUrl, fixture("generic-media.html"));
  await env.page.goto(genericUrl);
  await env.page.evaluate("Promise.all([window.ready, window.audioReady])");
  const text = await env.page.evaluate(generic);
  const lines = text.split("\n");
  const block = lines.indexOf("## Media Elements (2)");
  assert.ok(block >= 0, text);
  assert.match(lines[block + 1], /^#1 <video> currentTime=0:0\d, duration=0:00, playing, muted, resolution=320x180, title="Stream"$/);
  assert.equal(lines[block + 2], "  caption[English]: \"Hello there\"");
  assert.match(lines[block + 3], /^#2 <audio> currentTime=0:00, duration=1:02:05, paused, src=blob:https:\/\/blog\.example\.org\/[-0-9a-f]+, title="Narration"$/);
});

test("every fixture stands at an address its entry claims", () => {
  for (const c of [...cases, ...thresholdPages]) assert.equal(table.forURL[c.url], c.entry, c.url);
  const covered = new Set(cases.map((c) => c.entry));
  const missing = table.entries.map((e) => e.name).filter((n) => !covered.has(n));
  assert.deepEqual(missing, []);
});

test("each entry extracts its sections in order, with its caps", async (t) => {
  for (const c of cases) {
    await t.test(`${c.entry}: ${c.file}`, async () => {
      const { value: text, after: state } = await env.run(c.url, fixture(c.file), table.byName.get(c.entry).script,
        c.after || "null");
      if (c.exact !== undefined) assert.equal(text, c.exact);
      assertInOrder(text, c.expect || [], c.entry);
      for (const absent of c.absent || []) assert.ok(!text.includes(absent), `${c.entry} kept ${absent}\n${text}`);
      for (const [part, count] of Object.entries(c.counts || {})) {
        assert.equal(text.split(part).length - 1, count, `${c.entry}: occurrences of ${JSON.stringify(part)}`);
      }
      for (const [start, length] of c.lengths || []) {
        const line = text.split("\n").find((l) => l.startsWith(start));
        assert.equal(line?.length, length, `${c.entry}: length of the line starting ${start}`);
      }
      if (c.after) assert.deepEqual(state, c.afterValue);
    });
  }
});

test("each entry returns the body text on a page it cannot read", async (t) => {
  const page = "<!doctype html><body><p>Nothing this service would show.</p></body>";
  for (const c of cases.filter((x, i) => cases.findIndex((y) => y.entry === x.entry) === i)) {
    await t.test(c.entry, async () => {
      const { value, after: body } = await env.run(c.url, page, table.byName.get(c.entry).script,
        "document.body.innerText");
      assert.equal(body, "Nothing this service would show.");
      assert.equal(value, body);
    });
  }
});

test("every script returns a string on an empty page", async () => {
  env.server.put(genericUrl, "");
  await env.page.goto(genericUrl);
  for (const entry of [...table.entries, table.generic]) {
    assert.equal(await env.page.evaluate(entry.script), "", entry.name);
  }
});

test("thresholds: exactly at the threshold, each sign", async () => {
  for (const p of thresholdPages) {
    const script = table.byName.get(p.entry).script;
    const { value, after: body } = await env.run(p.url, p.html, script, "document.body.innerText");
    assert.equal(p.result.length, p.threshold);
    assert.equal(value, p.keeps ? p.result : body, `${p.entry} at ${p.threshold}`);
  }
});
