// What the start of the view layer uses: the companion frame, with every screen and panel in it,
// and the update flow that the frame shows.
export { CompanionFrame, type CompanionFrameProps } from './CompanionFrame';
export { followUpdates } from './updateFlow';
