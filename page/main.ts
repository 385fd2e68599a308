import './style.css';
import { hasHost } from './host';
import { buildSkeleton } from './shell/layout';

// Start-up order: later modules join these steps in their places.
if (hasHost()) document.body.classList.add('desktop');
const app = document.getElementById('app');
if (app) buildSkeleton(app);
document.body.dataset.mode = 'write';
