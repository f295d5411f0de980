// The statistics client's last reported state, as the statistics page shows it. The statistics
// area keeps one for the page and hands it to the view once; the client's reports replace it.

import { INITIAL_CLIENT_STATE, type StatisticsClientState } from './client';

export class ShownStatistics {
  /** The client's state at its last report (loading until the first). */
  state = $state.raw<StatisticsClientState>(INITIAL_CLIENT_STATE);
}
