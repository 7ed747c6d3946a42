// @vitest-environment jsdom
import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { RoiEditor } from "@/projects/roi-editor";
import { defaultRoi } from "@/projects/roi-geometry";

afterEach(cleanup);

/** Gives the element the frame size and ready state that a real one would report. */
function frameSize(v: HTMLVideoElement, width: number, height: number) {
  Object.defineProperty(v, "videoWidth", { configurable: true, value: width });
  Object.defineProperty(v, "videoHeight", { configurable: true, value: height });
  Object.defineProperty(v, "readyState", { configurable: true, value: HTMLMediaElement.HAVE_METADATA });
  Object.defineProperty(v, "duration", { configurable: true, value: 40 });
}

describe("the play-area editor's first rectangle", () => {
  it.each([
    { what: "the metadata carries the frame size", sizeAt: "loadedmetadata" as const },
    { what: "the frame size follows the metadata with a resize", sizeAt: "resize" as const },
  ])("is the default of the frame's size when $what", ({ sizeAt }) => {
    const onRoiChange = vi.fn();
    const { container } = render(<RoiEditor videoSrc="velvideo://localhost/partita.mp4" onRoiChange={onRoiChange} time={0} />);
    const v = container.querySelector("video")!;
    frameSize(v, sizeAt === "loadedmetadata" ? 1280 : 0, sizeAt === "loadedmetadata" ? 720 : 0);
    fireEvent.loadedMetadata(v);
    if (sizeAt === "resize") {
      expect(onRoiChange).not.toHaveBeenCalled();
      expect(container.textContent).toContain("Caricamento video...");
      frameSize(v, 1280, 720);
      fireEvent(v, new Event("resize"));
    }
    expect(onRoiChange.mock.calls).toEqual([[defaultRoi(1280, 720)]]);
    expect(container.textContent).not.toContain("Caricamento video...");
  });
});
