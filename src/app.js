// Page script: filled in by the next change. Kept as a plain script so the page loads without errors.
