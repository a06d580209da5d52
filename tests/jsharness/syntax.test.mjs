// Every script source and every composed script parses, and stays ASCII so its escaping into an
// AppleScript string leaves nothing to doubt.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { loadTable, sourceDir } from "./harness.mjs";

const nonAscii = /[^\x00-\x7f]/;

function nodeCheck(file) {
  execFileSync(process.execPath, ["--check", file], { stdio: "pipe" });
}

test("every source file parses and is ASCII", () => {
  const files = fs.readdirSync(sourceDir).filter((f) => f.endsWith(".js"));
  assert.ok(files.includes("generic.js") && files.includes("shared.js"));
  for (const file of files) {
    const full = path.join(sourceDir, file);
    nodeCheck(full);
    const text = fs.readFileSync(full, "utf8");
    assert.equal(nonAscii.exec(text), null, `${file} holds a non-ASCII character`);
  }
});

test("every composed script parses as one expression", () => {
  const table = loadTable();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lq-composed-"));
  try {
    for (const entry of [...table.entries, table.generic]) {
      const file = path.join(dir, `${entry.name}.js`);
      // Wrapped as an assignment, the text parses only if it is a single expression.
      fs.writeFileSync(file, `var value = ${entry.script};\n`);
      nodeCheck(file);
      assert.equal(nonAscii.exec(entry.script), null, `${entry.name} holds a non-ASCII character`);
      assert.ok(!/[\u2028\u2029]/.test(entry.script));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
