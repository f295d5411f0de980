// The statistics area: the writing-activity detector the editor feeds, and the statistics client
// the shell runs, both offered through the statistics port.

import { statisticsApi } from '../shell/commands';
import type { Page } from '../shell/page.svelte';
import type { StatisticsPort } from '../shell/ports';
import { createActivityDetector } from './activity-detector';
import { StatisticsClient } from './client';
import type { StatisticsCommands } from './snapshot';

/** The port of the statistics area over the given commands (the core's, unless a test's). */
export function statisticsPort(commands: StatisticsCommands): StatisticsPort {
  return {
    page: null,
    writingActivityDetector: createActivityDetector,
    createStatisticsClient: (callbacks) => new StatisticsClient(commands, callbacks),
  };
}

/** Provides the statistics port on the page. */
export function assembleStatistics(page: Page): void {
  // The shell's wrappers leave the snapshot's fields to this area, which reads them.
  page.ports.provide('statistics', statisticsPort(statisticsApi as unknown as StatisticsCommands));
}
