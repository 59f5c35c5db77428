// The dashboard and the school pages: they are plain pages and forms, so the script
// only marks the current section in the navigation.
import { markCurrentNavigation } from './zeltra.js';

markCurrentNavigation();
