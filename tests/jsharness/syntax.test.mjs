// Every script source and every composed script parses, and stays ASCII so its escaping into an
// AppleScript string leaves nothing to doubt.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { loadTable, sourceDir } from "./harness.mjs";

const nonAscii = /[^\x00-\x7f]/;

// `node --check` on every file, four at a time.
async function nodeCheck(files) {
  const queue = [...files];
  const worker = async () => {
    for (let file; (file = queue.shift()) !== undefined;) {
      await new Promise((resolve, reject) => {
        execFile(process.execPath, ["--check", file], (error, _out, stderr) =>
          (error ? reject(new Error(`${file}: ${stderr}`)) : resolve()));
      });
    }
  };
  await Promise.all([worker(), worker(), worker(), worker()]);
}

test("every source file parses and is ASCII", async () => {
  const files = fs.readdirSync(sourceDir).filter((f) => f.endsWith(".js"));
  assert.ok(files.includes("generic.js") && files.includes("shared.js"));
  await nodeCheck(files.map((f) => path.join(sourceDir, f)));
  for (const file of files) {
    const full = path.join(sourceDir, file);
    const text = fs.readFileSync(full, "utf8");
    assert.equal(nonAscii.exec(text), null, `${file} holds a non-ASCII character`);
  }
});

test("every composed script parses as one expression", async () => {
  const table = loadTable();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lq-composed-"));
  try {
    const entries = [...table.entries, table.generic];
    const files = entries.map((entry) => {
      const file = path.join(dir, `${entry.name}.js`);
      // Wrapped as an assignment, the text parses only if it is a single expression.
      fs.writeFileSync(file, `var value = (\n${entry.script}\n);\n`);
      return file;
    });
    await nodeCheck(files);
    for (const entry of entries) {
      assert.equal(nonAscii.exec(entry.script), null, `${entry.name} holds a non-ASCII character`);
      assert.ok(!/[\u2028\u2029]/.test(entry.script));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
