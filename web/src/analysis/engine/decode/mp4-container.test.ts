import { describe, expect, it } from "vitest";
import { fileBlob, ffmpegVideo, h264Args, textFile } from "@test-support/analysis/video-fixtures";
import { type ByteReader, openByteReader } from "./byte-reader";
import { codecDescription, decoderCodec, firstVideoTrack, parseMovie } from "./mp4-container";

async function reader(path: string): Promise<ByteReader & { bytesRead: number }> {
  const inner = await openByteReader({ kind: "file", file: fileBlob(path) });
  const counted = {
    size: inner.size,
    bytesRead: 0,
    async read(offset: number, length: number) {
      const bytes = await inner.read(offset, length);
      counted.bytesRead += bytes.length;
      return bytes;
    },
  };
  return counted;
}

describe("the container of an ffmpeg-made H.264 video with B-frames", () => {
  it.each([
    { name: "faststart", extra: ["-movflags", "+faststart"] },
    { name: "moov at the end", extra: [] },
  ])("$name: the track, its samples, its edit offset and its avcC", async ({ name, extra }) => {
    const path = ffmpegVideo(`h264-${name.replaceAll(" ", "-")}.mp4`, h264Args(2, extra));
    const parsed = await parseMovie(await reader(path));
    const { track, samples, editOffset } = firstVideoTrack(parsed);
    expect(track.codec).toMatch(/^avc1\./);
    expect(track.timescale).toBe(15360);
    expect(samples).toHaveLength(60);
    expect(samples.filter((s) => s.is_sync).map((s) => s.cts)).toEqual([1024, 1024 + 30 * 512]);
    // Two B-frames delay presentation by two frames; the edit list takes that off.
    expect(editOffset).toBe(1024);
    const description = codecDescription(parsed.file, track.id)!;
    expect(description[0], "configurationVersion").toBe(1);
    expect(description[1], "the profile of the codec string").toBe(Number.parseInt(track.codec.slice(5, 7), 16));
  });

  it("jumps over a large mdat before the moov instead of reading it", async () => {
    const path = ffmpegVideo("h264-large-moov-last.mp4", [...h264Args(4), "-s", "1280x720", "-b:v", "20M", "-maxrate", "20M", "-bufsize", "2M"]);
    const r = await reader(path);
    expect(r.size).toBeGreaterThan(5 * 1024 * 1024);
    const { samples } = firstVideoTrack(await parseMovie(r));
    expect(samples).toHaveLength(120);
    expect(r.bytesRead).toBeLessThan(r.size / 2);
  });

  it("VP9 in MP4 has its vpcC as the description", async () => {
    const path = ffmpegVideo("vp9.mp4", ["-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=1", "-c:v", "libvpx-vp9", "-deadline", "realtime"]);
    const parsed = await parseMovie(await reader(path));
    const { track, samples, editOffset } = firstVideoTrack(parsed);
    expect(track.codec).toMatch(/^vp09\./);
    expect(samples).toHaveLength(30);
    expect(editOffset).toBe(0);
    expect(codecDescription(parsed.file, track.id)!.length).toBeGreaterThan(0);
  });
});

describe("what is not a usable container", () => {
  it.each([
    {
      name: "a fragmented MP4",
      path: () => ffmpegVideo("fragmented.mp4", h264Args(1, ["-movflags", "frag_keyframe+empty_moov"])),
      error: "Video track has no samples",
    },
    {
      name: "audio only",
      path: () => ffmpegVideo("audio.mp4", ["-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"]),
      error: "No video track",
    },
    {
      name: "a text file",
      path: () => textFile("notes.mp4", "not a video at all\n".repeat(100)),
      error: "Not an MP4/MOV container (no moov box found)",
    },
    { name: "an empty file", path: () => textFile("empty.mp4", ""), error: "Not an MP4/MOV container (no moov box found)" },
  ])("$name: $error", async ({ path, error }) => {
    const attempt = async () => firstVideoTrack(await parseMovie(await reader(path())));
    await expect(attempt()).rejects.toMatchObject({ name: "UnsupportedSourceError", message: error });
  });
});

describe("decoderCodec", () => {
  it.each([
    { codec: "vp08.00.41.08", want: "vp8" },
    { codec: "vp09.00.10.08", want: "vp09.00.10.08" },
    { codec: "avc1.64001f", want: "avc1.64001f" },
  ])("$codec is configured as $want", ({ codec, want }) => {
    expect(decoderCodec(codec)).toBe(want);
  });
});
