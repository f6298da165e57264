/**
 * What a tile's popover is anchored to: the tile's place, and which event targets are the tile
 * (a press on the open tile leaves its popover to the tile's own click). A tile's button is one;
 * a tile drawn in a canvas has one made for it.
 */
export interface TileAnchor {
  getBoundingClientRect(): DOMRect;
  contains(target: Node | null): boolean;
}
