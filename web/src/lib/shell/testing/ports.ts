// Test helpers over the page's ports: replacing some members of an area's port while keeping the
// others (getters stay live).

import type { PagePorts } from '../page-ports.svelte';
import type { AreaName, PagePortSet } from '../ports';

/** Puts in place of an area's port a copy with `members` replaced. */
export function overridePort<K extends AreaName>(ports: PagePorts, area: K, members: Partial<PagePortSet[K]>): void {
  const port = Object.create(null, Object.getOwnPropertyDescriptors(ports[area]));
  for (const [name, value] of Object.entries(members)) {
    Object.defineProperty(port, name, { value, enumerable: true, configurable: true, writable: true });
  }
  ports.provide(area, port as PagePortSet[K]);
}
