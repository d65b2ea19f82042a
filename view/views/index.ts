// What the start of the view layer draws: the companion frame, with every screen and panel in it.
export { CompanionFrame, type CompanionFrameProps } from './CompanionFrame';
