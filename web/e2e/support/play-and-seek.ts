// The source of a page function shared by the browser and the window tiers: plays a video from
// the client's URL for a file path until "canplay", seeks to 2 s, and answers what it saw.
export interface PlayAndSeek {
  url: string;
  back: string | null;
  duration: number;
  time: number;
}

export const PLAY_AND_SEEK = `async (path) => {
  const client = window.__velmoraClient;
  const url = client.videoUrl(path);
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "auto";
  document.body.append(video);
  const once = (name) => new Promise((resolve, reject) => {
    video.addEventListener(name, resolve, { once: true });
    video.addEventListener("error", () => reject(new Error("media error " + (video.error && video.error.code))), { once: true });
  });
  const ready = once("canplay");
  video.src = url;
  await ready;
  const seeked = once("seeked");
  video.currentTime = 2;
  await seeked;
  return { url, back: client.nativeVideoPath(url), duration: video.duration, time: video.currentTime };
}`;
