// A loopback stand-in for the window's video server: the path is the percent-encoded absolute
// file path (http://velvideo.localhost/%2Ftmp%2Fclip.mp4), answered with byte ranges. Only
// files under the given folder are served.
import { createReadStream, statSync } from "node:fs";
import http from "node:http";
import path from "node:path";

import { contentType, listen, type RunningServer } from "./static-server";

/** The first and last byte of a "bytes=" range, or null when there is none to honour. */
export function parseRange(header: string | undefined, size: number): [number, number] | null | "unsatisfiable" {
  if (!header) return null;
  const m = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!m || (m[1] === "" && m[2] === "")) return null;
  let start: number;
  let end: number;
  if (m[1] === "") {
    start = Math.max(0, size - Number(m[2]));
    end = size - 1;
  } else {
    start = Number(m[1]);
    end = m[2] === "" ? size - 1 : Math.min(Number(m[2]), size - 1);
  }
  if (start >= size || start > end) return "unsatisfiable";
  return [start, end];
}

export function startRangeServer(root: string): Promise<RunningServer> {
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    const headers: Record<string, string> = {
      "Access-Control-Allow-Origin": "*",
      "Access-Control-Expose-Headers": "Content-Range, Content-Length, Accept-Ranges",
      "Accept-Ranges": "bytes",
    };
    if (req.method === "OPTIONS") {
      res.writeHead(204, { ...headers, "Access-Control-Allow-Headers": "Range" }).end();
      return;
    }
    let file: string;
    try {
      file = decodeURIComponent((req.url ?? "/").slice(1).split("?")[0]);
    } catch {
      res.writeHead(400, headers).end();
      return;
    }
    let size: number;
    try {
      if (!path.resolve(file).startsWith(base + path.sep)) throw new Error("outside");
      size = statSync(file).size;
    } catch {
      res.writeHead(404, headers).end();
      return;
    }
    const range = parseRange(req.headers.range, size);
    if (range === "unsatisfiable") {
      res.writeHead(416, { ...headers, "Content-Range": `bytes */${size}` }).end();
      return;
    }
    const [start, end] = range ?? [0, size - 1];
    res.writeHead(range ? 206 : 200, {
      ...headers,
      "Content-Type": contentType(file) === "application/octet-stream" ? "video/mp4" : contentType(file),
      "Content-Length": String(end - start + 1),
      ...(range ? { "Content-Range": `bytes ${start}-${end}/${size}` } : {}),
    });
    if (req.method === "HEAD") res.end();
    else createReadStream(file, { start, end }).pipe(res);
  });
  return listen(server);
}
