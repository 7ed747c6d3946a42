// Enter and exit transitions of the kit's popups (Base UI marks the first and last frames with
// data-starting-style and data-ending-style).

/** Dialogs: fade and zoom from 95 % in 100 ms. */
export const POPUP_MOTION =
  "transition-[opacity,scale] duration-100 data-[starting-style]:scale-95 data-[starting-style]:opacity-0 " +
  "data-[ending-style]:scale-95 data-[ending-style]:opacity-0";

/** Menus and tooltips: the same, also sliding 8 px from the side facing their anchor. */
export const FLOATING_MOTION =
  "origin-(--transform-origin) transition-[opacity,scale,translate] duration-100 " +
  "data-[starting-style]:scale-95 data-[starting-style]:opacity-0 " +
  "data-[ending-style]:scale-95 data-[ending-style]:opacity-0 " +
  "data-[side=bottom]:data-[starting-style]:-translate-y-2 data-[side=top]:data-[starting-style]:translate-y-2 " +
  "data-[side=right]:data-[starting-style]:-translate-x-2 data-[side=left]:data-[starting-style]:translate-x-2";
