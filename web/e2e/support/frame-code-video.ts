// A test video whose every frame shows its number: large digits for people looking at
// screenshots, and a band of ten black or white blocks (bit k of the frame number in block k)
// that a page reads back from a canvas.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";

export const FRAME_CODE = { width: 320, height: 180, bandTop: 150, blockWidth: 32, bits: 10 } as const;

export interface FrameCodeVideo {
  file: string;
  fps: number;
  seconds: number;
}

const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

/** An H.264 MP4 at `fps` with a key frame every second, made once per folder and name (so a name
 *  stands for one length and rate within a folder). */
export function makeFrameCodeVideo(dir: string, name: string, seconds = 12, fps = 25): FrameCodeVideo {
  const file = path.join(dir, name);
  if (!existsSync(file)) {
    const { width, height, bandTop, blockWidth } = FRAME_CODE;
    const inBand = `gte(Y,${bandTop})`;
    const bit = `mod(floor(N/pow(2,floor(X/${blockWidth}))),2)`;
    const text = existsSync(FONT) ? `drawtext=fontfile=${FONT}:text='%{frame_num}':fontsize=72:fontcolor=white:x=(w-tw)/2:y=36,` : "";
    const filter =
      `${text}format=yuv444p,` +
      `geq=lum='if(${inBand},if(${bit},235,16),lum(X,Y))':cb='if(${inBand},128,cb(X,Y))':cr='if(${inBand},128,cr(X,Y))',` +
      "format=yuv420p";
    execFileSync(
      "ffmpeg",
      [
        "-v",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        `color=c=0x1f3a5a:s=${width}x${height}:r=${fps}:d=${seconds}`,
        "-vf",
        filter,
        "-c:v",
        "libx264",
        "-crf",
        "16",
        "-g",
        String(fps),
        "-movflags",
        "+faststart",
        file,
      ],
      { stdio: "inherit" },
    );
  }
  return { file, fps, seconds };
}
