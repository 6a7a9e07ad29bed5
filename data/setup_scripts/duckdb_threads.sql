set threads to {threads};
