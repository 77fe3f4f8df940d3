// The start-up script of the main page: localisation first, the title-bar
// colour, the play-end epoch, then the application bundle.
import { initPlayEndEpoch } from './bridge/commands';
import { syncTitlebarColor } from './core/theme';
import { guardNativeContextMenu } from './controls/native-menu-guard';
import './i18n/localization';

guardNativeContextMenu();
syncTitlebarColor();
void initPlayEndEpoch().then(() => import('./shell/app-shell'));
